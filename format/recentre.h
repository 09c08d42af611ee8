// Re-centring of delivered samples: stored values are offset binary around 32768.
#pragma once

#include <vector>

namespace haru {

// Subtracts the offset from n values: whole blocks of 16 first, then the remaining 0 to 15
// through a fall-through sequence. Uses the best version the processor runs.
void recentre(float* v, unsigned long n);

using RecentreFn = void (*)(float* v, unsigned long n);

// One build of the pass for a kind of processor, so that tests and benchmarks can run each.
struct RecentreVersion {
    const char* name;
    RecentreFn run;
};

// The versions this processor runs, the one recentre() uses first.
std::vector<RecentreVersion> recentreVersions();

} // namespace haru
