// Channel blocks of floats into interleaved 16-bit frames, with Highway: one version per
// instruction set, the best one the processor runs picked at each call (kavtone/simd.h). One to
// four channels convert a vector of each channel at a time and store the frames interleaved; wider
// frames take the values one by one.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "convert/interleave.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "convert/interleave.h"
#include "kavtone/simd.h"

#include <cmath>
#include <hwy/highway.h>

#ifndef HARU_INTERLEAVE_ONCE
#define HARU_INTERLEAVE_ONCE
namespace haru {

// A float plus 1.5 * 2^23 holds, for any value within +-2^22, the value rounded to a whole number
// in the low bits of its mantissa: its low 16 bits are the 16-bit value. (No conversion
// instruction is needed, and none of the overflow fixing that comes with one.)
inline constexpr float kLowBitsBias = 12582912.0f;

// The same arithmetic for one value.
inline short toShort(float v) {
    return static_cast<short>(std::lrint(v));
}

} // namespace haru
#endif

HWY_BEFORE_NAMESPACE();
namespace haru::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Floats = hn::ScalableTag<float>;
using Shorts = hn::Repartition<int16_t, Floats>; // twice the lanes of Floats

#if HWY_TARGET != HWY_SCALAR // one-lane vectors gain nothing over the plain loop

// 2 * Lanes(Floats) values from p on as 16-bit values.
HWY_INLINE hn::Vec<Shorts> loadShorts(const float* p) {
    const Floats df;
    const Shorts ds;
    const auto bias = hn::Set(df, kLowBitsBias);
    const auto lo = hn::BitCast(ds, hn::Add(hn::LoadU(df, p), bias));
    const auto hi = hn::BitCast(ds, hn::Add(hn::LoadU(df, p + hn::Lanes(df)), bias));
    return hn::ConcatEven(ds, hi, lo); // the low halves of the 32-bit lanes, in order
}

#endif

template <unsigned long Channels>
void interleaveFixed(const float* blocks, unsigned long stride, unsigned long frames, short* out) {
    unsigned long i = 0;
#if HWY_TARGET != HWY_SCALAR
    const Shorts ds;
    const unsigned long n = hn::Lanes(ds);
    const float* b[Channels];
    for (unsigned long c = 0; c < Channels; ++c)
        b[c] = blocks + c * stride;
    for (; i + n <= frames; i += n) {
        int16_t* o = out + i * Channels;
        if constexpr (Channels == 1) {
            hn::StoreU(loadShorts(b[0] + i), ds, o);
        } else if constexpr (Channels == 2) {
            hn::StoreInterleaved2(loadShorts(b[0] + i), loadShorts(b[1] + i), ds, o);
        } else if constexpr (Channels == 3) {
            hn::StoreInterleaved3(loadShorts(b[0] + i), loadShorts(b[1] + i), loadShorts(b[2] + i),
                                  ds, o);
        } else {
            static_assert(Channels == 4);
            hn::StoreInterleaved4(loadShorts(b[0] + i), loadShorts(b[1] + i), loadShorts(b[2] + i),
                                  loadShorts(b[3] + i), ds, o);
        }
    }
#endif
    for (; i < frames; ++i)
        for (unsigned long c = 0; c < Channels; ++c)
            out[i * Channels + c] = toShort(blocks[c * stride + i]);
}

void interleave(const float* blocks, unsigned long stride, unsigned long channels,
                unsigned long frames, short* out) {
    switch (channels) {
    case 1:
        return interleaveFixed<1>(blocks, stride, frames, out);
    case 2:
        return interleaveFixed<2>(blocks, stride, frames, out);
    case 3:
        return interleaveFixed<3>(blocks, stride, frames, out);
    case 4:
        return interleaveFixed<4>(blocks, stride, frames, out);
    default:
        for (unsigned long c = 0; c < channels; ++c)
            for (unsigned long i = 0; i < frames; ++i)
                out[i * channels + c] = toShort(blocks[c * stride + i]);
    }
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
