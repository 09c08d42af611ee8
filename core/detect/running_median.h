// The median of a sliding window over a sequence, for the noise the detector follows.
#pragma once

#include <cstddef>

namespace haru {

// out[i - begin] = the lower median (the ⌊(m − 1)/2⌋-th smallest, from 0, of the m values) of
// values[i − half .. i + half], the window cut where the sequence ends, for i in [begin, end).
// Values must not be NaN.
void slidingLowerMedians(const double* values, std::size_t count, std::size_t half,
                         std::size_t begin, std::size_t end, double* out);

} // namespace haru
