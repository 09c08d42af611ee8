// A deployment's continuous runs as the level computations take them (analysis/levels_run.h):
// one channel, frames counted from each run's first member, so that the boundaries between the
// files of a continuous run change nothing. The members are read through the host as the frames
// are asked for, one file open at a time.
#pragma once

#include "analysis/levels_run.h"
#include "deployment/deployment.h"

#include <limits>
#include <vector>

namespace haru {

// The runs that hold recorded time within [from, to), in the deployment's order, delivering
// `channel` (zero-based). The runs of one call share one reader: use them from one thread at a
// time. The deployment must outlive them. A run whose files lack the channel fails when read,
// with the host's text naming the file.
std::vector<LevelsRun> levelsRuns(const Deployment& deployment, unsigned channel,
                                  double from = -std::numeric_limits<double>::infinity(),
                                  double to = std::numeric_limits<double>::infinity());

// Whether the run holds recorded time within [from, to).
bool runOverlaps(const Run& run, double from, double to);

} // namespace haru
