// The deployment as JSON records, one object per member in time order and then one per unreadable
// file in name order: what `haru timeline --json` prints a line each and what `haru serve` gives
// as one array. Times as `haru info --json` writes them; gap_before to the microsecond.
#pragma once

#include "deployment/deployment.h"

#include <string>
#include <vector>

namespace haru {

// Each record as the text of one JSON object (invalid UTF-8 in names replaced). With `inPlace`
// the unreadable files stand where their names put them among the members
// (deployment/unreadable_places.h) instead of after them.
std::vector<std::string> timelineRecords(const Deployment& deployment, bool inPlace = false);

} // namespace haru
