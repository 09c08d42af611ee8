/*
 * Builds the one-line account of a run from a LevelsSummary's counts: the written count shows even
 * when 0, while the replaced, current and failed counts appear only when above zero.
 */
#include "levels/levels_summary.h"

namespace haru {

std::string levelsSummaryText(const LevelsSummary& s, const std::string& directory) {
    std::string line =
        std::to_string(s.written) + (s.written == 1 ? " day file" : " day files") + " written";
    if (s.replaced > 0)
        line += " (" + std::to_string(s.replaced) +
                (s.replaced == 1 ? " replacing a file" : " replacing files") +
                " made from other recordings or settings)";
    if (s.current > 0) line += ", " + std::to_string(s.current) + " up to date";
    if (s.failed > 0) line += ", " + std::to_string(s.failed) + " failed";
    return line + " in " + directory;
}

} // namespace haru
