// Stored samples into floats with Highway: one version per instruction set, the best one the
// processor runs picked at each call (kavtone/simd.h). Frames of one, two and four channels load
// a vector of one channel's samples at a time; other widths take the samples one by one.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "delivery.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "delivery.h"
#include "kavtone/simd.h"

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

// The lane type a stored sample loads as: big-endian values load unsigned and are put together
// after the bytes are swapped.
template <int Size, bool BigEndian, bool Unsigned>
using Lane = std::conditional_t<Size == 1, std::conditional_t<Unsigned, uint8_t, int8_t>,
                                std::conditional_t<Unsigned || BigEndian, uint16_t, int16_t>>;

// Byte indices within each 16-byte block for a lane of four bytes holding a zero-extended
// big-endian value: swap its two low bytes (the unsigned number), or move them, swapped, into the
// two high bytes (the signed number, shifted down with its sign afterwards).
alignas(16) constexpr uint8_t kSwapLow[16] = {1, 0, 2, 3, 5, 4, 6, 7, 9, 8, 10, 11, 13, 12, 14, 15};
alignas(16) constexpr uint8_t kSwapHigh[16] = {2,  3,  1, 0, 6,  7,  5,  4,
                                               10, 11, 9, 8, 14, 15, 13, 12};

} // namespace kavtone::stored
#endif

HWY_BEFORE_NAMESPACE();
namespace kavtone::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Floats = hn::ScalableTag<float>;

#if HWY_TARGET != HWY_SCALAR // one-lane vectors gain nothing over the plain loop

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

// Loaded samples, one per lane of the floats, as the floats delivered.
template <int Size, bool BigEndian, bool Unsigned, class V>
HWY_INLINE hn::Vec<Floats> toFloats(V raw) {
    const Floats df;
    const hn::RebindToSigned<Floats> di;
    if constexpr (Size == 1) {
        return hn::ConvertTo(df, hn::ShiftLeft<8>(hn::PromoteTo(di, raw)));
    } else if constexpr (!BigEndian) {
        return hn::ConvertTo(df, hn::PromoteTo(di, raw));
    } else {
        const hn::Repartition<uint8_t, decltype(di)> d8;
        const auto bytes = hn::BitCast(d8, hn::PromoteTo(di, raw));
        if constexpr (Unsigned)
            return hn::ConvertTo(
                df,
                hn::BitCast(di, hn::TableLookupBytes(bytes, hn::LoadDup128(d8, stored::kSwapLow))));
        return hn::ConvertTo(
            df, hn::ShiftRight<16>(hn::BitCast(
                    di, hn::TableLookupBytes(bytes, hn::LoadDup128(d8, stored::kSwapHigh)))));
    }
}

#endif

// One channel, Step samples between frames (0: frameBytes / Size, known only at run time).
template <int Size, bool BigEndian, bool Unsigned, size_t Step>
void deliverRun(const unsigned char* src, size_t frameBytes, size_t frames, float* dst) {
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    if constexpr (Step != 0) {
        using T = stored::Lane<Size, BigEndian, Unsigned>;
        const Floats df;
        const hn::Rebind<T, Floats> dt;
        const size_t n = hn::Lanes(df);
        // A vector of a channel with Step > 1 loads whole frames past its last sample; keep one
        // frame back for the loop below so that no load passes the buffered frames. Samples at
        // odd addresses (a file whose 16-bit samples start at an odd offset) go one by one.
        const size_t keep = Step == 1 ? 0 : 1;
        const bool aligned = reinterpret_cast<uintptr_t>(src) % sizeof(T) == 0;
        for (; aligned && i + n + keep <= frames; i += n) {
            const auto raw =
                loadChannel<Step>(dt, reinterpret_cast<const T*>(src + i * Step * Size));
            hn::StoreU(toFloats<Size, BigEndian, Unsigned>(raw), df, dst + i);
        }
    }
#endif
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

void deliverSamples(StoredLayout layout, const unsigned char* src, size_t frameBytes, size_t frames,
                    float* dst) {
    KAVTONE_SIMD(deliverSamples)(layout, src, frameBytes, frames, dst);
}

} // namespace kavtone
#endif
