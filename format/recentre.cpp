// The re-centring pass over every value read. Blocks of 16 are straight-line code that the
// compiler turns into vector operations, built for AVX2 as well as for the baseline processor.
#include "recentre.h"

#include "kavtone/dispatch.h"
#include "layout.h"

namespace haru {

namespace {

HARU_CLONES void recentreValues(float* v, unsigned long n) {
    constexpr float k = kSampleOffset;
    for (unsigned long blocks = n / 16; blocks > 0; --blocks, v += 16) {
        v[0] -= k, v[1] -= k, v[2] -= k, v[3] -= k, v[4] -= k, v[5] -= k, v[6] -= k, v[7] -= k;
        v[8] -= k, v[9] -= k, v[10] -= k, v[11] -= k, v[12] -= k, v[13] -= k, v[14] -= k;
        v[15] -= k;
    }
    // clang-format off
    switch (n % 16) {
    case 15: v[14] -= k; [[fallthrough]];
    case 14: v[13] -= k; [[fallthrough]];
    case 13: v[12] -= k; [[fallthrough]];
    case 12: v[11] -= k; [[fallthrough]];
    case 11: v[10] -= k; [[fallthrough]];
    case 10: v[9] -= k; [[fallthrough]];
    case 9: v[8] -= k; [[fallthrough]];
    case 8: v[7] -= k; [[fallthrough]];
    case 7: v[6] -= k; [[fallthrough]];
    case 6: v[5] -= k; [[fallthrough]];
    case 5: v[4] -= k; [[fallthrough]];
    case 4: v[3] -= k; [[fallthrough]];
    case 3: v[2] -= k; [[fallthrough]];
    case 2: v[1] -= k; [[fallthrough]];
    case 1: v[0] -= k; [[fallthrough]];
    case 0: break;
    }
    // clang-format on
}

} // namespace

// The picker of the versions stays inside the module: only this wrapper is seen from outside.
void recentre(float* v, unsigned long n) {
    recentreValues(v, n);
}

} // namespace haru
