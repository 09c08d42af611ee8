/*
 * Wraps the opened handle in an owner that hands it to sfDiscard.
 */
#include "sound_file.h"

#include "report.h"

namespace haru_tool {

SoundFilePtr openOrReport(const std::string& file) {
    std::string error;
    SOUNDFILE* sf = sfOpen(file, &error);
    if (!sf) report(file, error);
    return SoundFilePtr(sf, sfDiscard);
}

} // namespace haru_tool
