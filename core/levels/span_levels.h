// The levels of a span of a deployment in memory, as the day files would hold them: the minutes
// that overlap the settings' window, computed in parts of kMinutesPerPart on `jobs` threads (the
// same bits for any number), for a program that wants the numbers rather than files.
#pragma once

#include "analysis/minute_levels.h"
#include "levels/levels_days.h"

#include <optional>
#include <string>

namespace haru {

// The minutes overlapping [settings.from, settings.to) (both finite) of the settings' channel,
// with its products; 0 jobs: one per core. Null with the reason in *error (a window without
// minutes, a change of sample rate inside it, a recording that cannot be read, ...).
std::optional<MinuteLevels> spanLevels(const Deployment& deployment, const LevelsSettings& settings,
                                       unsigned jobs, std::string* error);

} // namespace haru
