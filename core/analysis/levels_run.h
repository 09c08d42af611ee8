// The input of the level computations: continuous runs of one channel (analysis/channel_run.h),
// read from one thread in increasing order of their frames.
#pragma once

#include "analysis/channel_run.h"

namespace haru {

using LevelsRun = ChannelRun;

} // namespace haru
