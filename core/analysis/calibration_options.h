// The calibration as command lines give it (the haru tool's commands that make levels, and
// python3 -m haru.distributed): the options, which of them cannot go together, which need
// another, the range of each number, and the options that give a calibration back.
#pragma once

#include "analysis/calibration.h"
#include "base/option_rules.h"
#include "base/option_values.h"

#include <optional>
#include <string>
#include <vector>

namespace haru {

struct CalibrationOption {
    const char* name;                  // "--full-scale"
    std::vector<const char*> excludes; // the options it cannot go with
    std::optional<NumberRule> number;  // what its number takes; nothing for a file
};

// In the order the tool checks them.
const std::vector<CalibrationOption>& calibrationOptions();
// The exclusions of calibrationOptions() as pairs, in that order.
std::vector<OptionPair> calibrationOptionPairs();

// Why the options given (their names, "--gain") make no calibration with the settings they
// come to (`settings`: theirs over what a deployment's metadata gives): a full scale or gain
// without the hydrophone's figures anywhere ("--gain needs --sensitivity or
// --sensitivity-table"); nothing when they do. (Options that exclude each other are refused
// before.)
std::optional<std::string> calibrationOptionsProblem(const std::vector<std::string>& given,
                                                     const CalibrationSettings& settings);

// The options that give this calibration (the sensitivity table by the name it was read from),
// in the order above, each number as the shortest text that reads back as it; the defaults (a
// full scale of 1 V, a gain of 0 dB) left out. None for relative levels.
std::vector<std::string> calibrationArguments(const Calibration& calibration);

} // namespace haru
