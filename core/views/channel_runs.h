// A deployment's continuous runs as the analyses take them (analysis/channel_run.h): one channel,
// frames counted from each run's first member, so that the boundaries between the files of a
// continuous run change nothing. The members are read (of any format) as the frames are asked
// for, each thread reading with a member reader of its own.
#pragma once

#include "analysis/channel_run.h"
#include "deployment/deployment.h"

#include <limits>
#include <vector>

namespace haru {

// The runs that hold recorded time within [from, to), in the deployment's order, delivering
// `channel` (zero-based), with their members. The runs of one call share a few member readers
// (one for each thread reading at once), which keep the files they read last open. The
// deployment must outlive them. A run whose files lack the channel fails when read, with the
// host's text naming the file.
std::vector<ChannelRun> channelRuns(const Deployment& deployment, unsigned channel,
                                    double from = -std::numeric_limits<double>::infinity(),
                                    double to = std::numeric_limits<double>::infinity());

// The deployment's runs numbered `which`, in the same shape.
std::vector<ChannelRun> channelRuns(const Deployment& deployment, const std::vector<size_t>& which,
                                    unsigned channel);

// Whether the run holds recorded time within [from, to).
bool runOverlaps(const Run& run, double from, double to);

} // namespace haru
