// Channel blocks of floats into interleaved 16-bit frames, with Highway: one version per
// instruction set, the best one the processor runs picked on the first call. One to four
// channels convert a vector of each channel at a time and store the frames interleaved; wider
// frames take the values one by one.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "convert/interleave.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "convert/interleave.h"

#include <algorithm>
#include <hwy/highway.h>

#ifndef HARU_INTERLEAVE_ONCE
#define HARU_INTERLEAVE_ONCE
namespace haru {

// As the vector code converts: toward zero, saturated to the 16-bit range.
inline short toShort(float v) {
    return static_cast<short>(std::clamp(v, -32768.0f, 32767.0f));
}

} // namespace haru
#endif

HWY_BEFORE_NAMESPACE();
namespace haru::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Floats = hn::ScalableTag<float>;
using Shorts = hn::Rebind<int16_t, Floats>;

HWY_INLINE hn::Vec<Shorts> loadShorts(const float* p) {
    const Floats df;
    return hn::DemoteTo(Shorts(), hn::ConvertTo(hn::RebindToSigned<Floats>(), hn::LoadU(df, p)));
}

template <unsigned long Channels>
void interleaveFixed(const float* blocks, unsigned long stride, unsigned long frames, short* out) {
    const Shorts ds;
    const unsigned long n = hn::Lanes(ds);
    const float* b0 = blocks;
    const float* b1 = blocks + stride;
    const float* b2 = blocks + 2 * stride;
    const float* b3 = blocks + 3 * stride;
    unsigned long i = 0;
    for (; i + n <= frames; i += n) {
        int16_t* o = out + i * Channels;
        if constexpr (Channels == 1) {
            hn::StoreU(loadShorts(b0 + i), ds, o);
        } else if constexpr (Channels == 2) {
            hn::StoreInterleaved2(loadShorts(b0 + i), loadShorts(b1 + i), ds, o);
        } else if constexpr (Channels == 3) {
            hn::StoreInterleaved3(loadShorts(b0 + i), loadShorts(b1 + i), loadShorts(b2 + i), ds,
                                  o);
        } else {
            static_assert(Channels == 4);
            hn::StoreInterleaved4(loadShorts(b0 + i), loadShorts(b1 + i), loadShorts(b2 + i),
                                  loadShorts(b3 + i), ds, o);
        }
    }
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

HWY_EXPORT(interleave);

void interleave(const float* blocks, unsigned long stride, unsigned long channels,
                unsigned long frames, short* out) {
    HWY_DYNAMIC_DISPATCH(interleave)(blocks, stride, channels, frames, out);
}

} // namespace haru
#endif
