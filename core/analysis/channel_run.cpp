// Checking that a run's members tile it.
#include "analysis/channel_run.h"

#include <cmath>

namespace haru {

bool checkTiledRun(const ChannelRun& run, std::string* error) {
    uint64_t next = 0;
    // A member without samples (a recorder's last file, cut off) tiles nothing and is passed over.
    for (const RunMember& member : run.members) {
        if (member.firstFrame != next) {
            *error = "The member " + member.name + " does not begin where the one before it ends.";
            return false;
        }
        next += member.frames;
    }
    if (!(std::isfinite(run.sampleRate) && run.sampleRate > 0))
        *error = "The run's sample rate is not a positive number.";
    else if (!std::isfinite(run.startTime))
        *error = "The run's start time is not a number.";
    else if (run.members.empty() || next != run.frames)
        *error =
            "The run's members do not add up to its " + std::to_string(run.frames) + " frames.";
    else if (!run.read)
        *error = "The run has no way to read samples.";
    else
        return true;
    return false;
}

} // namespace haru
