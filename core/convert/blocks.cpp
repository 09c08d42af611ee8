// A recording as a stream of blocks.
#include "convert/block_sources.h"

#include "recordings/sample_range.h"

#include <algorithm>

namespace haru {

RecordingBlocks::RecordingBlocks(Recording& recording) : recording_(recording) {
    const RecordingInfo& info = recording.info();
    const uint64_t position = recording.tell();
    shape_.startTime = info.startTime;
    // The stream starts where the recording stands now: at frame 96000 of a 48000 Hz recording,
    // the start time moves 2 seconds later.
    if (shape_.startTime) *shape_.startTime += static_cast<double>(position) / info.sampleRate;
    shape_.sampleRate = info.sampleRate;
    shape_.channels = info.channels;
    shape_.frames = recording.framesLeft();
    shape_.position = info.position;
}

bool RecordingBlocks::read(unsigned long frames, float* blocks, unsigned long stride,
                           unsigned long* got, std::string* error) {
    // A request is cut to the frames left. At the end n is 0, nothing is read, and the call
    // succeeds with *got at 0.
    const auto n = static_cast<unsigned long>(std::min<uint64_t>(recording_.framesLeft(), frames));
    *got = 0;
    if (n > 0 && !recording_.read(n, blocks, stride, error)) return false;
    // Channel c begins at blocks + c * stride, and only its first n values were filled, so the
    // rest of the stride is left alone.
    if (!recording_.wholeSamples())
        for (unsigned c = 0; c < shape_.channels; ++c)
            for (float* v = blocks + c * stride; v < blocks + c * stride + n; ++v)
                *v = wholeSample(*v, &clipped_);
    *got = n;
    return true;
}

} // namespace haru
