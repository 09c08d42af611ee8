// A deployment's continuous runs as the level computations take them: those of
// views/channel_runs.h.
#pragma once

#include "analysis/levels_run.h"
#include "views/channel_runs.h"

namespace haru {

inline std::vector<LevelsRun> levelsRuns(const Deployment& deployment, unsigned channel,
                                         double from = -std::numeric_limits<double>::infinity(),
                                         double to = std::numeric_limits<double>::infinity()) {
    return channelRuns(deployment, channel, from, to);
}

} // namespace haru
