// Stored samples into floats with Highway: one version per instruction set, the best one the
// processor runs picked on the first call. Frames of one, two and four channels load a vector of
// one channel's samples at a time; other widths take the samples one by one.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "delivery.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "delivery.h"

#include <hwy/highway.h>

#include <cstdint>
#include <type_traits>

// Shared by every version; defined once.
#ifndef KAVTONE_DELIVERY_ONCE
#define KAVTONE_DELIVERY_ONCE
namespace kavtone::stored {

// One stored sample as the value delivered.
template <int Size, bool BigEndian, bool Unsigned> inline float value(const unsigned char* p) {
    if constexpr (Size == 1) {
        return Unsigned ? static_cast<float>(p[0]) * 256.0f
                        : static_cast<float>(static_cast<signed char>(p[0])) * 256.0f;
    } else {
        const unsigned v = BigEndian ? (unsigned{p[0]} << 8) | p[1] : (unsigned{p[1]} << 8) | p[0];
        return Unsigned ? static_cast<float>(v)
                        : static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(v)));
    }
}

// The lane type a stored sample loads as.
template <int Size, bool Unsigned>
using Lane = std::conditional_t<Size == 1, std::conditional_t<Unsigned, uint8_t, int8_t>,
                                std::conditional_t<Unsigned, uint16_t, int16_t>>;

} // namespace kavtone::stored
#endif

HWY_BEFORE_NAMESPACE();
namespace kavtone::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Floats = hn::ScalableTag<float>;

// The next Lanes(d) samples of one channel whose samples lie Step apart.
template <size_t Step, class D, typename T>
HWY_INLINE hn::VFromD<D> loadChannel(D d, const T* HWY_RESTRICT p) {
    if constexpr (Step == 1) {
        return hn::LoadU(d, p);
    } else if constexpr (Step == 2) {
        hn::VFromD<D> v0, v1;
        hn::LoadInterleaved2(d, p, v0, v1);
        return v0;
    } else {
        static_assert(Step == 4);
        hn::VFromD<D> v0, v1, v2, v3;
        hn::LoadInterleaved4(d, p, v0, v1, v2, v3);
        return v0;
    }
}

// Loaded samples as the floats delivered.
template <int Size, bool BigEndian, class V> HWY_INLINE hn::Vec<Floats> toFloats(V raw) {
    const Floats df;
    const hn::RebindToSigned<Floats> di;
    if constexpr (Size == 2 && BigEndian) {
        const hn::DFromV<V> d;
        const hn::RebindToUnsigned<decltype(d)> du;
        const auto u = hn::BitCast(du, raw);
        raw = hn::BitCast(d, hn::Or(hn::ShiftLeft<8>(u), hn::ShiftRight<8>(u)));
    }
    auto wide = hn::PromoteTo(di, raw); // sign- or zero-extended as the lane type says
    if constexpr (Size == 1) wide = hn::ShiftLeft<8>(wide);
    return hn::ConvertTo(df, wide);
}

// One channel, Step samples between frames (0: frameBytes / Size, known only at run time).
template <int Size, bool BigEndian, bool Unsigned, size_t Step>
void deliverRun(const unsigned char* src, size_t frameBytes, size_t frames, float* dst) {
    size_t i = 0;
    if constexpr (Step != 0) {
        using T = stored::Lane<Size, Unsigned>;
        const Floats df;
        const hn::Rebind<T, Floats> dt;
        const size_t n = hn::Lanes(df);
        // A vector of a channel with Step > 1 loads whole frames past its last sample; keep one
        // frame back for the loop below so that no load passes the buffered frames.
        const size_t keep = Step == 1 ? 0 : 1;
        for (; i + n + keep <= frames; i += n) {
            const auto raw =
                loadChannel<Step>(dt, reinterpret_cast<const T*>(src + i * Step * Size));
            hn::StoreU(toFloats<Size, BigEndian>(raw), df, dst + i);
        }
    }
    const size_t step = Step != 0 ? Step * Size : frameBytes;
    for (; i < frames; ++i)
        dst[i] = stored::value<Size, BigEndian, Unsigned>(src + i * step);
}

template <int Size, bool BigEndian, bool Unsigned>
void deliverChannel(const unsigned char* src, size_t frameBytes, size_t frames, float* dst) {
    switch (frameBytes / Size) {
    case 1:
        return deliverRun<Size, BigEndian, Unsigned, 1>(src, frameBytes, frames, dst);
    case 2:
        return deliverRun<Size, BigEndian, Unsigned, 2>(src, frameBytes, frames, dst);
    case 4:
        return deliverRun<Size, BigEndian, Unsigned, 4>(src, frameBytes, frames, dst);
    default:
        return deliverRun<Size, BigEndian, Unsigned, 0>(src, frameBytes, frames, dst);
    }
}

void deliverSamples(StoredLayout layout, const unsigned char* src, size_t frameBytes, size_t frames,
                    float* dst) {
    if (layout.size == 1)
        return layout.isUnsigned ? deliverChannel<1, false, true>(src, frameBytes, frames, dst)
                                 : deliverChannel<1, false, false>(src, frameBytes, frames, dst);
    if (layout.bigEndian)
        return layout.isUnsigned ? deliverChannel<2, true, true>(src, frameBytes, frames, dst)
                                 : deliverChannel<2, true, false>(src, frameBytes, frames, dst);
    return layout.isUnsigned ? deliverChannel<2, false, true>(src, frameBytes, frames, dst)
                             : deliverChannel<2, false, false>(src, frameBytes, frames, dst);
}

} // namespace kavtone::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavtone {

HWY_EXPORT(deliverSamples);

void deliverSamples(StoredLayout layout, const unsigned char* src, size_t frameBytes, size_t frames,
                    float* dst) {
    HWY_DYNAMIC_DISPATCH(deliverSamples)(layout, src, frameBytes, frames, dst);
}

} // namespace kavtone
#endif
