// The calibration as command lines give it (the haru tool's commands that make levels, and
// python3 -m haru.distributed): the options, which of them cannot go together, which need
// another, and the range of each number.
#pragma once

#include "analysis/calibration.h"

#include <optional>
#include <string>
#include <vector>

namespace haru {

struct CalibrationOption {
    const char* name;                  // "--full-scale"
    std::vector<const char*> excludes; // the options it cannot go with
    double min, max;                   // its number's range; NaN for a file
    bool aboveMin;                     // the lower bound is open
};

// In the order the tool checks them.
const std::vector<CalibrationOption>& calibrationOptions();

// Why the options given (their names, "--gain") make no calibration with the settings they
// come to (`settings`: theirs over what a deployment's metadata gives): a full scale or gain
// without the hydrophone's figures anywhere ("--gain needs --sensitivity or
// --sensitivity-table"); nothing when they do. (Options that exclude each other are refused
// before.)
std::optional<std::string> calibrationOptionsProblem(const std::vector<std::string>& given,
                                                     const CalibrationSettings& settings);

} // namespace haru
