// Writing samples: the inverse of the read operation's re-centring, so that what is written reads
// back unchanged. The caller's buffer is left alone; values go to the standard write in chunks
// through a buffer of one chunk, on the heap so that threads with small stacks can write.
#include "haru.h"
#include "layout.h"

#include <algorithm>
#include <vector>

namespace {
// A chunk of frames for few channels; one frame when there are more.
constexpr long kTargetChunkValues = 4096;
} // namespace

const char* haruWrite(SOUNDFILE* sf, long count, float* buf, long stride) {
    const long channels = sf->nChannels;
    if (count <= 0 || channels == 0 || channels > haru::kMaxField)
        return sfStandardWrite(sf, count, buf, stride);
    const long framesPerChunk = std::max(1L, kTargetChunkValues / channels);
    std::vector<float> chunkValues(static_cast<size_t>(std::min(framesPerChunk, count) * channels));
    float* chunk = chunkValues.data();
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
