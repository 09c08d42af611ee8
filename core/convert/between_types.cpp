// One registered type to another (a position-tag HaruII file to BIR, say), sample for sample
// through the host API.
#include "convert/convert.h"
#include "kavtone/kavtone.h"
#include "recordings/recording_info.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace haru {

// Creates the output with the input's rate and channel count, then passes each block to sfWrite as
// it was read, with no rounding or clipping in between.
bool copyBetweenTypes(SOUNDFILE* in, const std::string& inPath, const std::string& path,
                      const SOUNDFILETYPE* type, const ConvertSettings& settings,
                      Progress& progress, std::string* error) {
    const double start = settings.startTime.value_or(in->startTime);
    SOUNDFILE* out = sfCreate(path, type, start, in->sampleRate, in->nChannels, error);
    if (!out) {
        *error +=
            valuesOutOfRange(start, settings.startTime.has_value(), in->sampleRate, in->nChannels);
        return false;
    }
    // Every early return discards the unfinished output; release() ends that, and from then on
    // sfClose alone deals with the file.
    std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)> guard(out, sfDiscard);
    const bool written = forEachBlock(in, kConvertBlockValues, progress, error,
                                      [&](float* block, unsigned long n, unsigned long stride) {
                                          return sfWrite(out, static_cast<long>(n), block,
                                                         static_cast<long>(stride), error);
                                      });
    // sfClose runs only after all blocks were written, and a failed close fails the copy. The
    // position note below therefore speaks only of finished outputs.
    if (!written || !sfClose(guard.release(), error)) return false;
    if (const auto position = describeOpened(in).position)
        settings.report(inPath, positionNotKept(*position));
    return true;
}

} // namespace haru
