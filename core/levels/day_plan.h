// What is to be done for one day of a deployment's levels, as the datasets library plans it
// (planLevelsDay) and a cluster's client hands out its parts.
#pragma once

#include "levels/day_parts.h"
#include "levels/levels_summary.h"

#include <cstdint>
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

} // namespace haru
