// Writing samples: the inverse of the read operation's re-centring, so that what is written reads
// back unchanged. The caller's buffer is left alone; values go to the standard write in chunks
// through a fixed buffer on the stack, small enough for the small stacks of worker threads.
#include "haru.h"
#include "layout.h"

#include <algorithm>
#include <vector>

namespace {
constexpr long kChunkValues = 4096;
} // namespace

const char* haruWrite(SOUNDFILE* sf, long count, float* buf, long stride) {
    const long channels = sf->nChannels;
    if (count <= 0) return sfStandardWrite(sf, count, buf, stride);
    if (channels == 0 || channels > haru::kMaxField) return STR_OUT_OF_RANGE;
    float stackChunk[kChunkValues];
    // One frame of more channels than that (a header allows 65535) needs room of its own.
    std::vector<float> wideFrame(channels > kChunkValues ? static_cast<size_t>(channels) : 0);
    float* chunk = wideFrame.empty() ? stackChunk : wideFrame.data();
    const long framesPerChunk = std::max(1L, kChunkValues / channels);
    for (long done = 0; done < count;) {
        const long n = std::min(framesPerChunk, count - done);
        for (long c = 0; c < channels; ++c) {
            const float* src = buf + c * stride + done;
            float* dst = chunk + c * n;
            for (long i = 0; i < n; ++i)
                dst[i] = src[i] + haru::kSampleOffset;
        }
        if (const char* error = sfStandardWrite(sf, n, chunk, n)) return error;
        done += n;
    }
    return nullptr;
}
