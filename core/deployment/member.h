// The files of a deployment: who they are on disk, what their headers say, and where they stand
// in the deployment's timeline.
#pragma once

#include "recordings/file_identity.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace haru {

// What a recording's header says, and its start time in the deployment.
struct RecordingFacts {
    std::string type; // the description of the file's type ("HaruII sound file format")
    // The first sample's time, seconds since 1970-01-01 00:00:00 UTC: the file's own, or the time
    // its name gives (recordings/name_time.h).
    double startTime = 0;
    double sampleRate = 0;
    unsigned channels = 0;
    uint64_t frames = 0;
    unsigned sampleSize = 0; // bytes per sample as stored; 0 for compressed samples
    // The start time the file's header or metadata gives, when it gives one.
    std::optional<double> fileStart;
    bool operator==(const RecordingFacts&) const = default;

    double duration() const { return static_cast<double>(frames) / sampleRate; }
    double endTime() const { return startTime + duration(); }
};

// A recording of the deployment.
struct Member {
    std::string path; // a path named, or a directory named joined with the names below it
    FileIdentity identity;
    RecordingFacts facts;

    // Its place in the deployment, set when the members are ordered:
    size_t run = 0;                  // index of its continuous run
    uint64_t offsetInRun = 0;        // frames of its run before its first frame
    std::optional<double> gapBefore; // its start minus the previous member's end as its run's
                                     // clock counts it, in seconds (negative: an overlap); none
                                     // for the first member
};

// A file that should have been a member but could not be read, or holds a recording whose start
// time neither its metadata nor its name gives.
struct Unreadable {
    std::string path;
    std::string error;
    bool noStartTime = false; // a recording without a start time
};

} // namespace haru
