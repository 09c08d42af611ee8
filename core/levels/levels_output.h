// Where and what the levels of a deployment are written to: the day files' directory and the
// name they begin with, and whether the percentiles over them are written too.
#pragma once

#include "levels/levels_days.h"

#include <string>

namespace haru {

struct LevelsOutput {
    std::string directory = "."; // made when missing
    std::string prefix;          // of every file's name
    bool percentiles = false;    // also PREFIX_percentiles.csv and PREFIX_percentiles.png
    // With percentiles, also the table of every hour or day (periodTableName).
    PercentilePeriod by = PercentilePeriod::none;
};

} // namespace haru
