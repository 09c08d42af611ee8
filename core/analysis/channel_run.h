// The input of the analyses of long recordings (minute levels, long-term spectral averages):
// continuous runs of one channel, in which sample j has the time startTime + j / sampleRate, each
// made of the member files that follow one another in it without a break. A deployment hands its
// runs over in this shape (views/channel_runs.h); tests and bindings build them from anything
// that reads samples.
#pragma once

#include "recordings/file_identity.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace haru {

// A member file's part of its run.
struct RunMember {
    std::string name;        // the path as given, for texts about it
    std::string catalogPath; // the name its analysis results are kept under
    FileIdentity identity;
    uint64_t firstFrame = 0; // where the member begins in its run
    uint64_t frames = 0;
};

// Delivers frames [firstFrame, firstFrame + n) of the run's channel, re-centred (-32768..32767),
// into dst, never past the run's end. False with a text a person can act on, naming the file, in
// *error. Safe to call from several threads at once; reads that follow one another within a
// member are the fast ones.
using RunReader =
    std::function<bool(uint64_t firstFrame, float* dst, std::size_t n, std::string* error)>;

struct ChannelRun {
    // Seconds since 1970 UTC of frame 0, taken to the hundredth of a second (as start times of
    // recordings are kept).
    double startTime = 0;
    double sampleRate = 0;
    uint64_t frames = 0;
    // In order, each beginning where the one before ends; the level computations need none.
    std::vector<RunMember> members;
    RunReader read;
};

// Checks that the members tile the run and that it has a reader. False with a text in *error.
bool checkTiledRun(const ChannelRun& run, std::string* error);

} // namespace haru
