// The percentiles of a deployment's one-minute levels, from its day files: the table
// (datasets/percentile_table.h) and the picture (pictures/percentile_picture.h).
#pragma once

#include <string>
#include <vector>

namespace haru {

// Writes the table and the picture over the day files (which must share their bands and unit),
// replacing them when they exist. False with "PATH: reason" in *error.
bool writeLevelPercentiles(const std::vector<std::string>& dayFiles, const std::string& tablePath,
                           const std::string& picturePath, const std::string& title,
                           std::string* error);

} // namespace haru
