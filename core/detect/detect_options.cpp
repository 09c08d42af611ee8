/*
 * Gives the detector's command-line options as a table of numbers with limits and defaults, and
 * words the complaint about a band that parseBand refuses.
 */
#include "detect/detect_options.h"

#include "detect/detect_settings.h"

namespace haru {

const std::vector<NumberOption>& detectNumberOptions() {
    // Built on the first call and kept, so the returned reference stays valid. Defaults come from
    // DetectSettings itself, so the two agree.
    static const std::vector<NumberOption> options = [] {
        const DetectSettings defaults;
        return std::vector<NumberOption>{
            {"--threshold", {}, defaults.thresholdDb},
            {"--min-duration", {}, defaults.minDuration},
            {"--max-duration", {}, defaults.maxDuration},
            {"--min-separation", {}, defaults.minSeparation},
            {"--noise-window", {}, defaults.noiseWindow},
            kChannelOption,
            {"--fft", {true, 1, 1 << 20}},
        };
    }();
    return options;
}

// Checks the form alone: 400-100 passes here and is refused by detectSettingsProblem.
std::optional<std::string> bandOptionProblem(const std::string& text) {
    if (parseBand(text)) return std::nullopt;
    return "--band: '" + text + "' is not a band in Hz such as 100-400 (low, '-', high)";
}

} // namespace haru
