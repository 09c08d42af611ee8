#include "analysis/calibration_options.h"

#include "analysis/calibration.h"

#include <algorithm>
#include <limits>

namespace haru {

const std::vector<CalibrationOption>& calibrationOptions() {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();
    static const std::vector<CalibrationOption> options = {
        {"--full-scale", {"--end-to-end"}, 0, kInfinity, true},
        {"--gain", {"--end-to-end"}, kMinGainDb, kMaxGainDb, false},
        {"--sensitivity",
         {"--sensitivity-table", "--end-to-end"},
         kMinSensitivityDb,
         kMaxSensitivityDb,
         false},
        {"--sensitivity-table", {"--sensitivity", "--end-to-end"}, kNoNumber, kNoNumber, false},
        {"--end-to-end",
         {"--full-scale", "--gain", "--sensitivity", "--sensitivity-table"},
         kMinEndToEndDb,
         kMaxEndToEndDb,
         false},
    };
    return options;
}

std::optional<std::string> calibrationOptionsProblem(const std::vector<std::string>& given,
                                                     const CalibrationSettings& settings) {
    const auto has = [&](const char* name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    const bool hydrophone = settings.sensitivityDb || !settings.sensitivityTable.empty();
    for (const char* needs : {"--full-scale", "--gain"})
        if (has(needs) && !hydrophone && !settings.endToEndDb)
            return std::string(needs) + " needs --sensitivity or --sensitivity-table";
    return std::nullopt;
}

} // namespace haru
