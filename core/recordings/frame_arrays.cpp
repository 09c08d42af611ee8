// Frames between the host's channel blocks of re-centred floats and arrays of whole frames.
#include "recordings/frame_arrays.h"

#include "kavtone/dispatch.h"
#include "recordings/sample_range.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <type_traits>

namespace haru {

namespace {

template <typename T> [[gnu::always_inline]] inline T fromSample(float v);
// Integer outputs clamp, so that a value outside the range cannot wrap. Values are whole numbers
// that a module made of stored integers (well inside the 32-bit range), never NaN.
[[gnu::always_inline]] inline int32_t clampedSample(float v) {
    const auto i = static_cast<int32_t>(v);
    constexpr auto lo = static_cast<int32_t>(kMinSample), hi = static_cast<int32_t>(kMaxSample);
    return i < lo ? lo : (i > hi ? hi : i);
}
template <> [[gnu::always_inline]] inline int16_t fromSample<int16_t>(float v) {
    return static_cast<int16_t>(clampedSample(v));
}
template <> [[gnu::always_inline]] inline int32_t fromSample<int32_t>(float v) {
    return clampedSample(v) * 65536;
}
template <> [[gnu::always_inline]] inline float fromSample<float>(float v) {
    return v * (1.0f / kFullScale);
}
template <> [[gnu::always_inline]] inline double fromSample<double>(float v) {
    return static_cast<double>(v) * (1.0 / kFullScale);
}

// Channel blocks `stride` floats apart into `n` frames of `width` columns.
template <typename T>
[[gnu::always_inline]] inline void convertBlocks(const float* blocks, unsigned long stride,
                                                 const unsigned* columns, size_t width, size_t n,
                                                 T* out) {
    if (width == 1) {
        const float* src = blocks + columns[0] * stride;
        for (size_t i = 0; i < n; ++i)
            out[i] = fromSample<T>(src[i]);
        return;
    }
    for (size_t k = 0; k < width; ++k) {
        const float* src = blocks + columns[k] * stride;
        T* dst = out + k;
        for (size_t i = 0; i < n; ++i)
            dst[i * width] = fromSample<T>(src[i]);
    }
}

template <typename T> [[gnu::always_inline]] inline float toSample(T v, uint64_t* clipped) {
    if constexpr (std::is_floating_point_v<T>)
        return sampleFromUnit(v, clipped);
    else if constexpr (sizeof(T) == 4)
        return static_cast<float>(v >> 16);
    else
        return static_cast<float>(v);
}

// `n` frames of `width` columns into channel blocks `n` floats apart.
template <typename T>
[[gnu::always_inline]] inline uint64_t framesToBlocks(const T* in, size_t width, size_t n,
                                                      float* blocks) {
    uint64_t clipped = 0;
    for (size_t k = 0; k < width; ++k) {
        const T* src = in + k;
        float* dst = blocks + k * n;
        for (size_t i = 0; i < n; ++i)
            dst[i] = toSample(src[i * width], &clipped);
    }
    return clipped;
}

// The conversions, built for AVX2 as well as for the baseline processor.
HARU_CLONES void toFrames(SampleType type, const float* blocks, unsigned long stride,
                          const unsigned* columns, size_t width, size_t n, void* out) {
    switch (type) {
    case SampleType::Int16:
        return convertBlocks(blocks, stride, columns, width, n, static_cast<int16_t*>(out));
    case SampleType::Int32:
        return convertBlocks(blocks, stride, columns, width, n, static_cast<int32_t*>(out));
    case SampleType::Float32:
        return convertBlocks(blocks, stride, columns, width, n, static_cast<float*>(out));
    case SampleType::Float64:
        return convertBlocks(blocks, stride, columns, width, n, static_cast<double*>(out));
    }
}

HARU_CLONES uint64_t toBlocks(SampleType type, const void* in, size_t width, size_t n,
                              float* blocks) {
    switch (type) {
    case SampleType::Int16:
        return framesToBlocks(static_cast<const int16_t*>(in), width, n, blocks);
    case SampleType::Int32:
        return framesToBlocks(static_cast<const int32_t*>(in), width, n, blocks);
    case SampleType::Float32:
        return framesToBlocks(static_cast<const float*>(in), width, n, blocks);
    case SampleType::Float64:
        return framesToBlocks(static_cast<const double*>(in), width, n, blocks);
    }
    return 0;
}

HARU_CLONES void scaleToUnit(float* values, size_t n) {
    for (size_t i = 0; i < n; ++i)
        values[i] = fromSample<float>(values[i]);
}

// The first NaN among `values` floating values, or `values` when there is none.
template <typename T> size_t firstNan(const T* in, size_t values) {
    return static_cast<size_t>(std::find_if(in, in + values, [](T v) { return std::isnan(v); }) -
                               in);
}

} // namespace

size_t sampleBytes(SampleType type) {
    switch (type) {
    case SampleType::Int16:
        return 2;
    case SampleType::Int32:
    case SampleType::Float32:
        return 4;
    case SampleType::Float64:
        return 8;
    }
    return 0;
}

bool selectColumns(SOUNDFILE* sf, const std::vector<unsigned>& channels,
                   std::vector<unsigned>* columns, std::string* error) {
    if (!sfSelectChannels(sf, channels, error)) return false;
    columns->clear();
    if (channels.empty()) {
        for (unsigned c = 0; c < sf->nChannels; ++c)
            columns->push_back(c);
        return true;
    }
    const std::set<unsigned> selected(channels.begin(), channels.end());
    for (unsigned c : channels)
        columns->push_back(
            static_cast<unsigned>(std::distance(selected.begin(), selected.find(c))));
    return true;
}

void blocksToFrames(SampleType type, const float* blocks, unsigned long stride,
                    const std::vector<unsigned>& columns, unsigned long frames, void* out) {
    toFrames(type, blocks, stride, columns.data(), columns.size(), frames, out);
}

bool readFrames(SOUNDFILE* sf, uint64_t frames, const std::vector<unsigned>& columns,
                SampleType type, void* out, std::string* error) {
    const size_t width = columns.size();
    auto* dst = static_cast<unsigned char*>(out);
    const size_t frameBytes = width * sampleBytes(type);
    const unsigned selected = sfSelectedChannelCount(sf);
    if (type == SampleType::Float32 && selected == 1 && width == 1) {
        for (uint64_t done = 0; done < frames;) {
            const auto n =
                static_cast<unsigned long>(std::min<uint64_t>(frames - done, kCachedBlockValues));
            float* chunk = reinterpret_cast<float*>(dst + done * frameBytes);
            if (!sfRead(sf, n, chunk, static_cast<long>(n), error)) return false;
            scaleToUnit(chunk, n);
            done += n;
        }
        return true;
    }
    const unsigned long stride = std::max(1UL, kCachedBlockValues / std::max(1U, selected));
    std::vector<float> blocks(stride * selected);
    for (uint64_t done = 0; done < frames;) {
        const auto n = static_cast<unsigned long>(std::min<uint64_t>(frames - done, stride));
        if (!sfRead(sf, n, blocks.data(), static_cast<long>(stride), error)) return false;
        toFrames(type, blocks.data(), stride, columns.data(), width, n, dst + done * frameBytes);
        done += n;
    }
    return true;
}

bool writeFrames(SOUNDFILE* sf, uint64_t frames, SampleType type, const void* in, uint64_t* clipped,
                 std::string* error) {
    const size_t width = sf->nChannels;
    const size_t values = frames * width;
    const size_t nan = type == SampleType::Float32 ? firstNan(static_cast<const float*>(in), values)
                       : type == SampleType::Float64
                           ? firstNan(static_cast<const double*>(in), values)
                           : values;
    if (nan < values) {
        *error = "The data holds NaN (in frame " + std::to_string(nan / width) + ", column " +
                 std::to_string(nan % width) + ", both counted from 0); only numbers can be " +
                 "written as samples.";
        return false;
    }
    const auto* src = static_cast<const unsigned char*>(in);
    const size_t frameBytes = width * sampleBytes(type);
    const unsigned long chunk = std::max(1UL, kCachedBlockValues / std::max<size_t>(1, width));
    std::vector<float> blocks(chunk * width);
    for (uint64_t done = 0; done < frames;) {
        const auto n = static_cast<unsigned long>(std::min<uint64_t>(frames - done, chunk));
        *clipped += toBlocks(type, src + done * frameBytes, width, n, blocks.data());
        if (!sfWrite(sf, static_cast<long>(n), blocks.data(), static_cast<long>(n), error))
            return false;
        done += n;
    }
    return true;
}

} // namespace haru
