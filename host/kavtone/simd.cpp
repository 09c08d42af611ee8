// What the processor runs, found once; tests may narrow it.
#include "kavtone/simd.h"

#include <atomic>

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

namespace kavtone {

namespace {

// Every feature in the target strings Highway compiles each x86 target with; the checks of the
// vector features include the system's saving of the registers.
int64_t detectTargets() {
    int64_t targets = HWY_STATIC_TARGET;
#if HWY_ARCH_X86
    __builtin_cpu_init();
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C);
    const bool ssse3 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
    const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") &&
                      __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                      __builtin_cpu_supports("aes");
    const bool avx2 = sse4 && f16c && __builtin_cpu_supports("avx") &&
                      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512bw");
    if (ssse3) targets |= HWY_SSSE3;
    if (sse4) targets |= HWY_SSE4;
    if (avx2) targets |= HWY_AVX2;
    if (avx3) targets |= HWY_AVX3;
#endif
    return targets;
}

std::atomic<int64_t> restriction{0};

} // namespace

int64_t simdTargets() {
    static const int64_t detected = detectTargets();
    const int64_t only = restriction.load(std::memory_order_relaxed);
    return only != 0 ? detected & (only | HWY_STATIC_TARGET) : detected;
}

void restrictSimdTargets(int64_t targets) {
    restriction.store(targets, std::memory_order_relaxed);
}

} // namespace kavtone
