// One registered type to another (a position-tag HaruII file to BIR, say), sample for sample
// through the host API.
#include "convert.h"
#include "kavtone/kavtone.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace haru_tool {

// Opens the output with the input's rate and channel count, and its start time unless the settings
// give one, then reads and writes one shared block in turn until the input's frame count is used
// up. A guard owns the output meanwhile, so an early return hands it to sfDiscard.
bool copyBetweenTypes(SOUNDFILE* in, const std::string& path, const SOUNDFILETYPE* type,
                      const ConvertSettings& settings, ProgressBar& progress, std::string* error) {
    SOUNDFILE* out = sfCreate(path, type, settings.startTime.value_or(in->startTime),
                              in->sampleRate, in->nChannels, error);
    if (!out) return false;
    std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)> guard(out, sfDiscard);
    // Frames per block; at least one even with more channels than block values, so the loop always
    // moves on.
    const unsigned long stride = std::max(1UL, kConvertBlockValues / in->nChannels);
    std::vector<float> block(stride * in->nChannels);
    progress.setTotal(in->nFrames);
    uint64_t done = 0;
    for (uint64_t left = in->nFrames; left > 0;) {
        const unsigned long n = static_cast<unsigned long>(std::min<uint64_t>(left, stride));
        const auto blockStride = static_cast<long>(stride);
        if (!sfRead(in, n, block.data(), blockStride, error) ||
            !sfWrite(out, static_cast<long>(n), block.data(), blockStride, error))
            return false;
        left -= n;
        done += n;
        progress.set(done);
    }
    // Released first, or the guard would discard the file being closed.
    return sfClose(guard.release(), error);
}

} // namespace haru_tool
