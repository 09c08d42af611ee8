// The re-centring pass over every value read: whole blocks of 16 values as vector operations,
// then the remaining 0 to 15 values through a fall-through sequence. One version is built for
// AVX2 and one for the baseline processor (SSE2); the first call picks the one the machine runs.
// The vectors are written out, so the speed does not hang on the optimiser's choices.
#include "recentre.h"

#include "layout.h"

#include <cstring>

namespace haru {

namespace {

constexpr float k = kSampleOffset;
constexpr unsigned long kBlock = 16;

// Four and eight floats in one register.
typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));

// The 0 to 15 values after the last whole block.
[[gnu::always_inline]] inline void recentreRest(float* v, unsigned long n) {
    // clang-format off
    switch (n) {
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

// Whole blocks of 16 values, each as 64 / sizeof(Vector) vectors in straight-line code (loads
// and stores need no alignment), then the rest.
template <typename Vector>
[[gnu::always_inline]] inline void recentreBlocks(float* v, unsigned long n) {
    constexpr unsigned long lanes = sizeof(Vector) / sizeof(float);
    for (unsigned long blocks = n / kBlock; blocks > 0; --blocks, v += kBlock)
#pragma GCC unroll 16
        for (unsigned long i = 0; i < kBlock; i += lanes) {
            Vector x;
            std::memcpy(&x, v + i, sizeof x);
            x -= k;
            std::memcpy(v + i, &x, sizeof x);
        }
    recentreRest(v, n % kBlock);
}

[[gnu::target("avx2")]] void recentreAvx2(float* v, unsigned long n) {
    recentreBlocks<Floats8>(v, n);
}

void recentreBaseline(float* v, unsigned long n) {
    recentreBlocks<Floats4>(v, n);
}

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace

std::vector<RecentreVersion> recentreVersions() {
    std::vector<RecentreVersion> versions;
    if (hasAvx2()) versions.push_back({"AVX2", recentreAvx2});
    versions.push_back({"baseline", recentreBaseline});
    return versions;
}

void recentre(float* v, unsigned long n) {
    static const RecentreFn chosen = hasAvx2() ? recentreAvx2 : recentreBaseline;
    chosen(v, n);
}

} // namespace haru
