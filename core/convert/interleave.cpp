// Channel blocks of floats into interleaved 16-bit frames, with Highway: one version per
// instruction set, the best one the processor runs picked at each call (kavtone/simd.h). One to
// four channels convert a vector of each channel at a time and store the frames interleaved
// (recordings/frame_vectors-inl.h); wider frames take the values one by one.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "convert/interleave.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "convert/interleave.h"
#include "kavtone/simd.h"

#include <cmath>
#include <hwy/highway.h>

#include "recordings/frame_vectors-inl.h"

#ifndef HARU_INTERLEAVE_ONCE
#define HARU_INTERLEAVE_ONCE
namespace haru {

// The vector code's arithmetic (kLowBitsBias) for one value.
inline short toShort(float v) {
    return static_cast<short>(std::lrint(v));
}

} // namespace haru
#endif

HWY_BEFORE_NAMESPACE();
namespace haru::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void interleave(const float* blocks, unsigned long stride, unsigned long channels,
                unsigned long frames, short* out) {
    storeFrames(
        hn::ScalableTag<int16_t>(), channels, frames,
        [&](auto ds, size_t c, size_t i) {
            const float* p = blocks + c * stride + i;
            const hn::Repartition<float, decltype(ds)> df;
            return lowShorts(ds, hn::LoadU(df, p), hn::LoadU(df, p + hn::Lanes(df)));
        },
        [&](size_t c, size_t i) { return toShort(blocks[c * stride + i]); }, out);
}

} // namespace haru::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace haru {

void interleave(const float* blocks, unsigned long stride, unsigned long channels,
                unsigned long frames, short* out) {
    KAVTONE_SIMD(interleave)(blocks, stride, channels, frames, out);
}

} // namespace haru
#endif
