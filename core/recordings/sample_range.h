// The range of re-centred sample values that reads deliver and writes take, and how values of
// -1 ... 1 (full scale 1.0) map onto it.
#pragma once

#include <cmath>
#include <cstdint>

namespace haru {

// Re-centred values run from kMinSample to kMaxSample; a value of x in -1 ... 1 is x * kFullScale.
inline constexpr float kFullScale = 32768.0f;
inline constexpr float kMinSample = -32768.0f;
inline constexpr float kMaxSample = 32767.0f;

// A value on the scale of the sample values as the nearest sample value, clipped to the range.
// *clipped counts the values that lay outside; 32768 only just misses the range and is not
// counted. NaN gives kMinSample.
template <typename T> [[gnu::always_inline]] inline float wholeSample(T x, uint64_t* clipped) {
    const T v = std::nearbyint(x);
    *clipped += v > T{kFullScale} || v < T{kMinSample};
    return static_cast<float>(v >= T{kMinSample} ? (v <= T{kMaxSample} ? v : T{kMaxSample})
                                                 : T{kMinSample});
}

// A value of -1 ... 1 as the nearest sample value, clipped to the range. *clipped counts the
// values that lay outside; full scale itself (1.0, or 32768 after rounding) only just misses the
// range and is not counted. NaN gives kMinSample.
template <typename T> [[gnu::always_inline]] inline float sampleFromUnit(T x, uint64_t* clipped) {
    return wholeSample(x * T{kFullScale}, clipped);
}

} // namespace haru
