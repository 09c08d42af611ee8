// Picking, at each call, the best of the versions of a function that Highway's foreach_target.h
// builds for the instruction sets, from the headers alone. (Highway's own dispatch lives in its
// shared library, whose start-up code measures a timer for several milliseconds in every
// process that loads it.) Used by the host library and by the application library alike.
#pragma once

#include <hwy/detect_targets.h>

#include <cstdint>

namespace kavtone {

// Highway's bits (HWY_AVX2, HWY_SSE4, ...) of the instruction sets this processor and system
// run, each with every feature Highway builds that target with.
int64_t simdTargets();

// For tests: restricts the choice to these targets (the baseline is always there); 0 lifts the
// restriction.
void restrictSimdTargets(int64_t targets);

// The best of the versions, null where a target was not built.
template <typename Fn> Fn pickSimdVersion(Fn avx3, Fn avx2, Fn sse4, Fn ssse3, Fn baseline) {
    const int64_t targets = simdTargets();
    if (avx3 && (targets & HWY_AVX3)) return avx3;
    if (avx2 && (targets & HWY_AVX2)) return avx2;
    if (sse4 && (targets & HWY_SSE4)) return sse4;
    if (ssse3 && (targets & HWY_SSSE3)) return ssse3;
    return baseline;
}

} // namespace kavtone

// The version of FUNC for this processor, in a file that builds FUNC through foreach_target.h
// (after <hwy/highway.h>, within HWY_ONCE).
#if HWY_ARCH_X86
#define KAVTONE_SIMD(FUNC)                                                                         \
    ::kavtone::pickSimdVersion<decltype(&HWY_STATIC_DISPATCH(FUNC))>(                              \
        HWY_CHOOSE_AVX3(FUNC), HWY_CHOOSE_AVX2(FUNC), HWY_CHOOSE_SSE4(FUNC),                       \
        HWY_CHOOSE_SSSE3(FUNC), HWY_CHOOSE_FALLBACK(FUNC))
#else
#define KAVTONE_SIMD(FUNC) (&HWY_STATIC_DISPATCH(FUNC))
#endif
