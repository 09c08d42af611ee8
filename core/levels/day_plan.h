// What is to be done for one day of a deployment's levels, as the datasets library plans it
// (planLevelsDay), and a part of a day as a cluster's worker computes it (levelsDayPart).
#pragma once

#include "analysis/minute_levels.h"
#include "levels/day_parts.h"
#include "levels/levels_summary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace haru {

// Current: nothing to do; Failed: the reason in `problem`; Written: its parts to compute and the
// key its file will record.
struct DayPlan {
    DayOutcome outcome = DayOutcome::Written;
    std::string problem;
    std::string key;
    bool replacing = false;    // a file made otherwise stands at the day's path
    uint64_t milliseconds = 0; // the recorded time inside the day's minutes
    std::vector<DayPart> parts;
};

// A part of a day computed on its own, the day planned first: Written with the part's levels; the
// day's Current (its file is current: nothing computed) or Failed (the reason in `error`).
struct DayPartResult {
    DayOutcome outcome = DayOutcome::Written;
    std::optional<MinuteLevels> levels;
    std::string error;
};

} // namespace haru
