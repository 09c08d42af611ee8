// One registered type to another (a position-tag HaruII file to BIR, say), sample for sample
// through the host API.
#include "convert/convert.h"
#include "kavtone/kavtone.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace haru {

bool copyBetweenTypes(SOUNDFILE* in, const std::string& path, const SOUNDFILETYPE* type,
                      const ConvertSettings& settings, Progress& progress, std::string* error) {
    SOUNDFILE* out = sfCreate(path, type, settings.startTime.value_or(in->startTime),
                              in->sampleRate, in->nChannels, error);
    if (!out) return false;
    std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)> guard(out, sfDiscard);
    const bool written = forEachBlock(in, kConvertBlockValues, progress, error,
                                      [&](float* block, unsigned long n, unsigned long stride) {
                                          return sfWrite(out, static_cast<long>(n), block,
                                                         static_cast<long>(stride), error);
                                      });
    return written && sfClose(guard.release(), error);
}

} // namespace haru
