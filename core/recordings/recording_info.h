// A description of any recording the library can read (recordings/recording.h opens them). It
// prints nothing; `haru info` and the Python binding present it.
#pragma once

#include "recordings/haru_header.h"
#include "recordings/metadata.h"
#include "recordings/position_tag.h"

#include <cstdint>
#include <optional>
#include <string>

namespace haru {

// "BIR", "position tag", or null for None.
const char* variantName(HeaderVariant variant);

struct RecordingInfo {
    std::string format;              // the type's description, or libsndfile's format names
    std::optional<double> startTime; // seconds since 1970 UTC, when the file carries one
    double sampleRate = 0;
    unsigned channels = 0;
    std::optional<unsigned> sampleSize; // bytes per sample, when samples have a fixed size
    std::optional<uint64_t> dataOffset; // where the samples begin, when known
    uint64_t frames = 0;
    HeaderVariant variant = HeaderVariant::None;
    std::optional<PositionTag> position;
    // Bytes after the last whole frame, which the frame count leaves out; known for files read
    // through the modules.
    std::optional<uint64_t> trailingBytes;

    double duration() const { return static_cast<double>(frames) / sampleRate; }
    // The time just after the last frame: the start time plus the duration.
    std::optional<double> endTime() const;
    Metadata metadata() const { return {startTime, position}; }
};

} // namespace haru
