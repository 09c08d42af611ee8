// Interleaved frames to and from one vector per column, for the files that build their versions
// per instruction set through Highway's foreach_target.h (include it after <hwy/highway.h>).
// Frames of one to four columns go a vector of each column at a time through Highway's
// interleaved loads and stores; wider frames take the values one by one.
#if defined(HARU_RECORDINGS_FRAME_VECTORS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HARU_RECORDINGS_FRAME_VECTORS_INL_H_
#undef HARU_RECORDINGS_FRAME_VECTORS_INL_H_
#else
#define HARU_RECORDINGS_FRAME_VECTORS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <type_traits>

#ifndef HARU_RECORDINGS_FRAME_VECTORS_ONCE
#define HARU_RECORDINGS_FRAME_VECTORS_ONCE
namespace haru {

// A float plus 1.5 * 2^23 holds, for any value within +-2^22, the value rounded to a whole number
// in the low bits of its mantissa: its low 16 bits are the 16-bit value. (No conversion
// instruction is needed, and none of the overflow fixing that comes with one.)
inline constexpr float kLowBitsBias = 12582912.0f;

} // namespace haru
#endif

HWY_BEFORE_NAMESPACE();
namespace haru::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// fixed(std::integral_constant<size_t, W>()) for the widths W of 1 to 4, which have a vector
// path, else any().
template <class Fixed, class Any>
HWY_INLINE void byWidth(size_t width, const Fixed& fixed, const Any& any) {
    switch (width) {
    case 1:
        return fixed(std::integral_constant<size_t, 1>());
    case 2:
        return fixed(std::integral_constant<size_t, 2>());
    case 3:
        return fixed(std::integral_constant<size_t, 3>());
    case 4:
        return fixed(std::integral_constant<size_t, 4>());
    default:
        return any();
    }
}

#if HWY_TARGET != HWY_SCALAR // storeFrames takes one-lane vectors value by value
// The floats of lo and then hi, whole numbers within +-2^22, as the 16-bit values of ds (twice
// the lanes of lo's vectors): each value's low 16 bits.
template <class DS, class VF> HWY_INLINE hn::Vec<DS> lowShorts(DS ds, VF lo, VF hi) {
    const hn::Repartition<float, DS> df;
    const auto bias = hn::Set(df, kLowBitsBias);
    // The low halves of the 32-bit lanes, in order.
    return hn::ConcatEven(ds, hn::BitCast(ds, hn::Add(hi, bias)),
                          hn::BitCast(ds, hn::Add(lo, bias)));
}
#endif

template <size_t Width, class D, class Vectors, class Values>
HWY_INLINE void storeFixedFrames([[maybe_unused]] D d, size_t frames,
                                 [[maybe_unused]] const Vectors& vectors, const Values& values,
                                 hn::TFromD<D>* out) {
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR // one-lane vectors gain nothing over the plain loop
    const size_t n = hn::Lanes(d);
#pragma GCC unroll 2
    for (; i + n <= frames; i += n) {
        hn::TFromD<D>* o = out + i * Width;
        if constexpr (Width == 1) {
            hn::StoreU(vectors(d, 0, i), d, o);
        } else if constexpr (Width == 2) {
            hn::StoreInterleaved2(vectors(d, 0, i), vectors(d, 1, i), d, o);
        } else if constexpr (Width == 3) {
            hn::StoreInterleaved3(vectors(d, 0, i), vectors(d, 1, i), vectors(d, 2, i), d, o);
        } else {
            static_assert(Width == 4);
            hn::StoreInterleaved4(vectors(d, 0, i), vectors(d, 1, i), vectors(d, 2, i),
                                  vectors(d, 3, i), d, o);
        }
    }
#endif
    for (; i < frames; ++i)
        for (size_t c = 0; c < Width; ++c)
            out[i * Width + c] = values(c, i);
}

// `frames` frames of `width` columns into `out`, frame after frame. vectors(d, c, i) gives
// column c's values of frames i to i + Lanes(d) - 1 as a vector of d; values(c, i) gives one
// value, the same as the vector's lane would be.
template <class D, class Vectors, class Values>
HWY_INLINE void storeFrames(D d, size_t width, size_t frames, const Vectors& vectors,
                            const Values& values, hn::TFromD<D>* out) {
    byWidth(
        width,
        [&](auto fixed) {
            storeFixedFrames<decltype(fixed)::value>(d, frames, vectors, values, out);
        },
        [&] {
            for (size_t c = 0; c < width; ++c)
                for (size_t i = 0; i < frames; ++i)
                    out[i * width + c] = values(c, i);
        });
}

template <size_t Width, class D, class UseVector, class UseValue>
HWY_INLINE void loadFixedFrames([[maybe_unused]] D d, size_t frames, const hn::TFromD<D>* in,
                                [[maybe_unused]] const UseVector& useVector,
                                const UseValue& useValue) {
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const size_t n = hn::Lanes(d);
    for (; i + n <= frames; i += n) {
        const hn::TFromD<D>* p = in + i * Width;
        if constexpr (Width == 1) {
            useVector(d, 0, i, hn::LoadU(d, p));
        } else if constexpr (Width == 2) {
            hn::Vec<D> v0, v1;
            hn::LoadInterleaved2(d, p, v0, v1);
            useVector(d, 0, i, v0);
            useVector(d, 1, i, v1);
        } else if constexpr (Width == 3) {
            hn::Vec<D> v0, v1, v2;
            hn::LoadInterleaved3(d, p, v0, v1, v2);
            useVector(d, 0, i, v0);
            useVector(d, 1, i, v1);
            useVector(d, 2, i, v2);
        } else {
            static_assert(Width == 4);
            hn::Vec<D> v0, v1, v2, v3;
            hn::LoadInterleaved4(d, p, v0, v1, v2, v3);
            useVector(d, 0, i, v0);
            useVector(d, 1, i, v1);
            useVector(d, 2, i, v2);
            useVector(d, 3, i, v3);
        }
    }
#endif
    for (; i < frames; ++i)
        for (size_t c = 0; c < Width; ++c)
            useValue(c, i, in[i * Width + c]);
}

// `frames` frames of `width` columns from `in`, frame after frame: useVector(d, c, i, v) takes
// column c's values of frames i to i + Lanes(d) - 1 as the vector v, useValue(c, i, x) one value.
template <class D, class UseVector, class UseValue>
HWY_INLINE void loadFrames(D d, size_t width, size_t frames, const hn::TFromD<D>* in,
                           const UseVector& useVector, const UseValue& useValue) {
    byWidth(
        width,
        [&](auto fixed) {
            loadFixedFrames<decltype(fixed)::value>(d, frames, in, useVector, useValue);
        },
        [&] {
            for (size_t c = 0; c < width; ++c)
                for (size_t i = 0; i < frames; ++i)
                    useValue(c, i, in[i * width + c]);
        });
}

} // namespace haru::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
