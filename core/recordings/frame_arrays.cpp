// Frames between the host's channel blocks of re-centred floats and arrays of whole frames.
#include "recordings/frame_arrays.h"

#include "recordings/frame_conversion.h"

#include <algorithm>
#include <cmath>

namespace haru {

namespace {

// The first NaN among `values` floating values, or `values` when there is none.
template <typename T> size_t firstNan(const T* in, size_t values) {
    // When nothing is found, find_if returns the end, whose distance from the start is `values`
    // itself.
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
    // Reached only by a value outside the enumeration; the switch has no default.
    return 0;
}

void blocksToFrames(SampleType type, const float* blocks, unsigned long stride,
                    const std::vector<unsigned>& columns, unsigned long frames, void* out) {
    framesFromBlocks(type, blocks, stride, columns.data(), columns.size(), frames, out);
}

// Moves the samples chunk by chunk. When a read fails, the frames of earlier chunks are already in
// `out`.
bool readFrames(SOUNDFILE* sf, uint64_t frames, const std::vector<unsigned>& columns,
                SampleType type, void* out, std::string* error) {
    const size_t width = columns.size();
    auto* dst = static_cast<unsigned char*>(out);
    const size_t frameBytes = width * sampleBytes(type);
    const unsigned selected = sfSelectedChannelCount(sf);
    // With one channel, a block and an array of frames have the same layout, so `out` can serve as
    // the read buffer. The sole column is taken to be 0 and is not looked at.
    if (type == SampleType::Float32 && selected == 1 && width == 1) {
        for (uint64_t done = 0; done < frames;) {
            const auto n =
                static_cast<unsigned long>(std::min<uint64_t>(frames - done, kCachedBlockValues));
            float* chunk = reinterpret_cast<float*>(dst + done * frameBytes);
            if (!sfRead(sf, n, chunk, static_cast<long>(n), error)) return false;
            // Scaled in place while the chunk is still in the cache, before the next one is read.
            scaleToUnit(chunk, n);
            done += n;
        }
        return true;
    }
    // Frames per chunk, shared out among the channels: 3 channels get 4096 / 3 = 1365 frames each.
    // The inner maximum avoids a division by zero, the outer one keeps at least one frame when
    // there are more channels than values.
    const unsigned long stride = std::max(1UL, kCachedBlockValues / std::max(1U, selected));
    std::vector<float> blocks(stride * selected);
    for (uint64_t done = 0; done < frames;) {
        const auto n = static_cast<unsigned long>(std::min<uint64_t>(frames - done, stride));
        // The last chunk may hold fewer frames, but the blocks stay `stride` apart, so the
        // conversion below must be given the same stride and not n.
        if (!sfRead(sf, n, blocks.data(), static_cast<long>(stride), error)) return false;
        framesFromBlocks(type, blocks.data(), stride, columns.data(), width, n,
                         dst + done * frameBytes);
        done += n;
    }
    return true;
}

bool writeFrames(SOUNDFILE* sf, uint64_t frames, SampleType type, const void* in, uint64_t* clipped,
                 std::string* error) {
    const size_t width = sf->nChannels;
    const size_t values = frames * width;
    // The whole input is scanned before the first write, so a refusal leaves the file untouched.
    // Integer types cannot hold a NaN and skip the scan.
    const size_t nan = type == SampleType::Float32 ? firstNan(static_cast<const float*>(in), values)
                       : type == SampleType::Float64
                           ? firstNan(static_cast<const double*>(in), values)
                           : values;
    // The index counts single values, so with 3 channels value 7 is reported as frame 2, column 1.
    if (nan < values) {
        *error = "The data holds NaN (in frame " + std::to_string(nan / width) + ", column " +
                 std::to_string(nan % width) + ", both counted from 0); only numbers can be " +
                 "written as samples.";
        return false;
    }
    const auto* src = static_cast<const unsigned char*>(in);
    const size_t frameBytes = width * sampleBytes(type);
    // Sized as in readFrames, with room for one frame at the least.
    const unsigned long chunk = std::max(1UL, kCachedBlockValues / std::max<size_t>(1, width));
    std::vector<float> blocks(chunk * width);
    for (uint64_t done = 0; done < frames;) {
        const auto n = static_cast<unsigned long>(std::min<uint64_t>(frames - done, chunk));
        *clipped += blocksFromFrames(type, src + done * frameBytes, width, n, blocks.data());
        // The conversion packs the channels n floats apart, so n is the stride here too, even in a
        // shorter last chunk. *clipped is added to and never reset, so the caller sets its
        // starting value; if a write fails, it already includes that chunk, and earlier chunks
        // have been handed to the file.
        if (!sfWrite(sf, static_cast<long>(n), blocks.data(), static_cast<long>(n), error))
            return false;
        done += n;
    }
    return true;
}

} // namespace haru
