// The percentiles of the minute levels of every hour or every UTC day, from the day files, as one
// CSV table: the columns of the percentile table (datasets/percentile_table.h) after a first
// column `period`, the period's start as ISO 8601; the periods in time order, each with a row
// per band; a period without any level (all its minutes unrecorded) is left out.
#pragma once

#include "levels/levels_days.h"

#include <string>
#include <vector>

namespace haru {

// Writes the table over the day files (which must share their bands), replacing one that
// exists; one day file is in memory at a time. False with "PATH: reason" in *error.
bool writePeriodPercentiles(const std::vector<std::string>& dayFiles, const std::string& path,
                            PercentilePeriod period, std::string* error);

} // namespace haru
