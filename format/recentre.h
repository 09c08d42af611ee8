// Re-centring of delivered samples: stored values are offset binary around 32768.
#pragma once

namespace haru {

// Subtracts the offset from n values: whole blocks of 16 first, then the remaining 0 to 15
// through a fall-through sequence.
void recentre(float* v, unsigned long n);

} // namespace haru
