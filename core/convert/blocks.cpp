// A recording opened through the host as a stream of blocks.
#include "convert/block_sources.h"
#include "kavtone/kavtone.h"
#include "recordings/recording_info.h"

#include <algorithm>

namespace haru {

SoundFileBlocks::SoundFileBlocks(SOUNDFILE* sf) : sf_(sf) {
    const auto position = static_cast<uint64_t>(sfTell(sf));
    left_ = sf->nFrames > position ? sf->nFrames - position : 0;
    shape_ = {sf->startTime + static_cast<double>(position) / sf->sampleRate, sf->sampleRate,
              sf->nChannels, left_, describeOpened(sf).position};
}

bool SoundFileBlocks::read(unsigned long frames, float* blocks, unsigned long stride,
                           unsigned long* got, std::string* error) {
    const auto n = static_cast<unsigned long>(std::min<uint64_t>(left_, frames));
    *got = 0;
    if (n > 0 && !sfRead(sf_, n, blocks, static_cast<long>(stride), error)) return false;
    left_ -= n;
    *got = n;
    return true;
}

} // namespace haru
