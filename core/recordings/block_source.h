// A stream of samples in channel blocks, wherever it comes from: a recording of any format, a span
// of a deployment. Writers take any of them.
#pragma once

#include "recordings/position_tag.h"

#include <cstdint>
#include <optional>
#include <string>

namespace haru {

// What a stream holds, known before the first block.
struct StreamShape {
    // Time of the first frame, seconds since 1970-01-01 00:00:00 UTC, when the input has one.
    std::optional<double> startTime;
    double sampleRate = 0;
    unsigned channels = 0;
    uint64_t frames = 0;                 // frames in the whole stream
    std::optional<PositionTag> position; // where it was recorded, when the input says
};

class BlockSource {
  public:
    virtual ~BlockSource() = default;
    virtual const StreamShape& shape() const = 0;
    // Reads up to `frames` frames into channel blocks `stride` floats apart (channel c from
    // element c * stride), each value a re-centred whole number in the 16-bit range. *got is the
    // number of frames read, 0 once the stream has ended. On failure *error says why.
    virtual bool read(unsigned long frames, float* blocks, unsigned long stride, unsigned long* got,
                      std::string* error) = 0;
};

} // namespace haru
