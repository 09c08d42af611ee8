// The input of the level computations: continuous runs of one channel, in which sample j has the
// time start + j / rate. A deployment hands its runs over in this shape; tests and bindings can
// build them from anything that reads samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace haru {

struct LevelsRun {
    // Seconds since 1970 UTC of frame 0, taken to the hundredth of a second (as start times of
    // recordings are kept).
    double startTime = 0;
    double sampleRate = 0; // whole samples per second
    uint64_t frames = 0;
    // Delivers frames [firstFrame, firstFrame + n) of the channel, re-centred (-32768..32767), into
    // dst. During one computation it is called from one thread, in increasing order of firstFrame,
    // with blocks that mostly follow each other, never past `frames`. False with a text a person
    // can act on (naming the file) in *error.
    std::function<bool(uint64_t firstFrame, float* dst, std::size_t n, std::string* error)> read;
};

} // namespace haru
