// What became of the days of a deployment's levels, and the line that sums it up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace haru {

enum class DayOutcome {
    Written, // the file was made (or replaced one made from other inputs or settings)
    Current, // the file was current and left as it is
    Failed,  // reported; an existing file is left as it was
};

struct LevelsSummary {
    std::size_t written = 0;  // files made
    std::size_t replaced = 0; // of them, files that replaced one made otherwise
    std::size_t current = 0;  // files left as they were
    std::size_t failed = 0;   // days reported
    // The days' files that hold their levels now (written or current), in day order.
    std::vector<std::string> files;
    std::vector<DayOutcome> outcomes; // per day, in the order given
    bool percentilesFailed = false;
    bool refused = false; // there was nothing to do (reported), and nothing was done
};

// "3 day files written (1 replacing a file made from other recordings or settings), 2 up to date,
// 1 failed in DIRECTORY"
std::string levelsSummaryText(const LevelsSummary& summary, const std::string& directory);

} // namespace haru
