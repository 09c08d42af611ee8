/*
 * Keeps one table of calibration options and derives the exclusion pairs from it, while a separate
 * check covers what pairs cannot express: a full scale or gain that needs any one of several
 * figures. The last function runs the other way, turning a finished Calibration back into
 * arguments that break neither set of rules.
 */
#include "analysis/calibration_options.h"

#include "analysis/calibration.h"
#include "base/number_text.h"

#include <algorithm>
#include <limits>

namespace haru {

// Each exclusion is entered in both options' lists, so a new one needs two entries to stay
// symmetric. The table is built on the first call and the reference stays good afterwards.
const std::vector<CalibrationOption>& calibrationOptions() {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    static const std::vector<CalibrationOption> options = {
        {"--full-scale", {"--end-to-end"}, NumberRule{false, 0, kInfinity, true}},
        {"--gain", {"--end-to-end"}, NumberRule{false, kMinGainDb, kMaxGainDb}},
        {"--sensitivity",
         {"--sensitivity-table", "--end-to-end"},
         NumberRule{false, kMinSensitivityDb, kMaxSensitivityDb}},
        {"--sensitivity-table", {"--sensitivity", "--end-to-end"}, std::nullopt},
        {"--end-to-end",
         {"--full-scale", "--gain", "--sensitivity", "--sensitivity-table"},
         NumberRule{false, kMinEndToEndDb, kMaxEndToEndDb}},
    };
    return options;
}

std::vector<OptionPair> calibrationOptionPairs() {
    std::vector<OptionPair> pairs;
    for (const CalibrationOption& option : calibrationOptions())
        for (const char* other : option.excludes)
            pairs.push_back({option.name, OptionPair::Kind::Excludes, other});
    return pairs;
}

// Looks for the needed figures in the merged settings, not in `given`, so --gain alone passes when
// the settings already hold a sensitivity, a table or an end-to-end figure.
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

std::vector<std::string> calibrationArguments(const Calibration& c) {
    using Kind = Calibration::Kind;
    std::vector<std::string> arguments;
    const auto add = [&](const char* option, double value) {
        arguments.insert(arguments.end(), {option, shortestNumberText(value)});
    };
    // Full scale and gain are written only for these two kinds, because both options exclude
    // --end-to-end.
    if (c.kind() == Kind::sensitivity || c.kind() == Kind::table) {
        if (c.fullScaleVolts() != kDefaultFullScaleVolts) add("--full-scale", c.fullScaleVolts());
        if (c.gainDb() != kDefaultGainDb) add("--gain", c.gainDb());
    }
    if (c.kind() == Kind::sensitivity) add("--sensitivity", *c.sensitivityDbAt(0));
    if (c.kind() == Kind::table)
        arguments.insert(arguments.end(), {"--sensitivity-table", c.tableName()});
    if (c.kind() == Kind::endToEnd) add("--end-to-end", c.endToEndDb());
    return arguments;
}

} // namespace haru
