// Conversions between channel blocks and frames with Highway: one version per instruction set,
// the best one the processor runs picked at each call (kavtone/simd.h).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "recordings/frame_conversion.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "kavtone/simd.h"
#include "recordings/frame_conversion.h"
#include "recordings/sample_range.h"

#include <hwy/highway.h>
#include <type_traits>

#include "recordings/frame_vectors-inl.h"

#ifndef HARU_FRAME_CONVERSION_ONCE
#define HARU_FRAME_CONVERSION_ONCE
namespace haru {

// The plain arithmetic of each conversion, for one value. Integer outputs clamp, so that a value
// outside the range cannot wrap; values are whole numbers (a fraction, which no module delivers,
// would round to the nearest), never NaN.
inline long clampedSample(float v) {
    return std::lrint(v < kMinSample ? kMinSample : (v > kMaxSample ? kMaxSample : v));
}
template <typename T> T fromSample(float v);
template <> inline int16_t fromSample<int16_t>(float v) {
    return static_cast<int16_t>(clampedSample(v));
}
template <> inline int32_t fromSample<int32_t>(float v) {
    return static_cast<int32_t>(clampedSample(v) * 65536);
}
template <> inline float fromSample<float>(float v) {
    return v * (1.0f / kFullScale);
}
template <> inline double fromSample<double>(float v) {
    return static_cast<double>(v) * (1.0 / kFullScale);
}

template <typename T> float toSample(T v, uint64_t* clipped) {
    if constexpr (std::is_floating_point_v<T>)
        return sampleFromUnit(v, clipped);
    else if constexpr (sizeof(T) == 4)
        return static_cast<float>(v >> 16);
    else
        return static_cast<float>(v);
}

} // namespace haru
#endif

HWY_BEFORE_NAMESPACE();
namespace haru::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Floats = hn::ScalableTag<float>;

#if HWY_TARGET != HWY_SCALAR // storeFrames takes one-lane vectors value by value
// Lanes(d) values from p on, as fromSample<TFromD<D>> gives them.
template <class D> HWY_INLINE hn::Vec<D> fromSamples(D d, const float* p) {
    using T = hn::TFromD<D>;
    if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>) {
        const hn::Repartition<float, D> df;
        const auto lo = hn::Set(df, kMinSample), hi = hn::Set(df, kMaxSample);
        const auto clamped = [&](const float* q) {
            return hn::Min(hn::Max(hn::LoadU(df, q), lo), hi);
        };
        if constexpr (std::is_same_v<T, int16_t>) {
            return lowShorts(d, clamped(p), clamped(p + hn::Lanes(df)));
        } else {
            // The 16-bit value in the low half of each lane, moved to the high half.
            const auto biased = hn::Add(clamped(p), hn::Set(df, kLowBitsBias));
            return hn::ShiftLeft<16>(hn::BitCast(d, biased));
        }
    } else if constexpr (std::is_same_v<T, float>) {
        return hn::Mul(hn::LoadU(d, p), hn::Set(d, 1.0f / kFullScale));
    } else {
        static_assert(std::is_same_v<T, double>);
        const hn::Rebind<float, D> df;
        return hn::Mul(hn::PromoteTo(d, hn::LoadU(df, p)), hn::Set(d, 1.0 / kFullScale));
    }
}
#endif

// Lanes(d) values of v as toSample gives them, stored from p on; clipped ones counted.
template <class D> HWY_INLINE void storeSamples(D d, hn::Vec<D> v, float* p, uint64_t* clipped) {
    using T = hn::TFromD<D>;
    const hn::Rebind<float, D> df;
    if constexpr (std::is_same_v<T, int16_t>) {
        hn::StoreU(hn::ConvertTo(df, hn::PromoteTo(hn::Rebind<int32_t, D>(), v)), df, p);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        hn::StoreU(hn::ConvertTo(df, hn::ShiftRight<16>(v)), df, p);
    } else {
        // In the values' own precision, as sampleFromUnit: nearest (ties to even), counted when
        // past full scale, clamped.
        const auto s = hn::Round(hn::Mul(v, hn::Set(d, T{kFullScale})));
        const auto outside =
            hn::Or(hn::Gt(s, hn::Set(d, T{kFullScale})), hn::Lt(s, hn::Set(d, T{kMinSample})));
        *clipped += hn::CountTrue(d, outside);
        const auto c = hn::Min(hn::Max(s, hn::Set(d, T{kMinSample})), hn::Set(d, T{kMaxSample}));
        if constexpr (std::is_same_v<T, float>)
            hn::StoreU(c, d, p);
        else
            hn::StoreU(hn::DemoteTo(df, c), df, p);
    }
}

// The tag whose vectors hold as many values of T as a vector of floats, or as many as fit.
template <typename T>
using TagOf =
    std::conditional_t<sizeof(T) < sizeof(float), hn::Rebind<T, Floats>, hn::ScalableTag<T>>;

template <typename T>
void toFrames(const float* blocks, unsigned long stride, const unsigned* columns, size_t width,
              size_t n, T* out) {
    // The blocks of the columns that have a vector path, found once.
    constexpr size_t kVectorWidths = 4;
    const float* column[kVectorWidths] = {};
    for (size_t k = 0; k < width && k < kVectorWidths; ++k)
        column[k] = blocks + columns[k] * stride;
    storeFrames(
        hn::ScalableTag<T>(), width, n,
        [&](auto d, size_t k, size_t i) { return fromSamples(d, column[k] + i); },
        [&](size_t k, size_t i) { return fromSample<T>(blocks[columns[k] * stride + i]); }, out);
}

void framesFromBlocks(SampleType type, const float* blocks, unsigned long stride,
                      const unsigned* columns, size_t width, size_t n, void* out) {
    switch (type) {
    case SampleType::Int16:
        return toFrames(blocks, stride, columns, width, n, static_cast<int16_t*>(out));
    case SampleType::Int32:
        return toFrames(blocks, stride, columns, width, n, static_cast<int32_t*>(out));
    case SampleType::Float32:
        return toFrames(blocks, stride, columns, width, n, static_cast<float*>(out));
    case SampleType::Float64:
        return toFrames(blocks, stride, columns, width, n, static_cast<double*>(out));
    }
}

template <typename T> uint64_t toBlocks(const T* in, size_t width, size_t n, float* blocks) {
    uint64_t clipped = 0;
    loadFrames(
        TagOf<T>(), width, n, in,
        [&](auto d, size_t c, size_t i, auto v) {
            storeSamples(d, v, blocks + c * n + i, &clipped);
        },
        [&](size_t c, size_t i, T v) { blocks[c * n + i] = toSample(v, &clipped); });
    return clipped;
}

uint64_t blocksFromFrames(SampleType type, const void* in, size_t width, size_t n, float* blocks) {
    switch (type) {
    case SampleType::Int16:
        return toBlocks(static_cast<const int16_t*>(in), width, n, blocks);
    case SampleType::Int32:
        return toBlocks(static_cast<const int32_t*>(in), width, n, blocks);
    case SampleType::Float32:
        return toBlocks(static_cast<const float*>(in), width, n, blocks);
    case SampleType::Float64:
        return toBlocks(static_cast<const double*>(in), width, n, blocks);
    }
    return 0;
}

void scaleToUnit(float* values, size_t n) {
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const Floats df;
    const size_t lanes = hn::Lanes(df);
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(fromSamples(df, values + i), df, values + i);
#endif
    for (; i < n; ++i)
        values[i] = fromSample<float>(values[i]);
}

} // namespace haru::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace haru {

void framesFromBlocks(SampleType type, const float* blocks, unsigned long stride,
                      const unsigned* columns, size_t width, size_t n, void* out) {
    KAVTONE_SIMD(framesFromBlocks)(type, blocks, stride, columns, width, n, out);
}

uint64_t blocksFromFrames(SampleType type, const void* in, size_t width, size_t n, float* blocks) {
    return KAVTONE_SIMD(blocksFromFrames)(type, in, width, n, blocks);
}

void scaleToUnit(float* values, size_t n) {
    KAVTONE_SIMD(scaleToUnit)(values, n);
}

} // namespace haru
#endif
