// The input of the long-term averages: continuous runs of one channel, each made of the member
// files that follow one another in it without a break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace haru {

// What tells one version of a file from another: a change of any field means new content.
struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeNs = 0; // modification time, nanoseconds since 1970
    bool operator==(const FileIdentity&) const = default;
};

// A member file's part of its run.
struct LtsaMember {
    std::string name; // for texts about it
    FileIdentity identity;
    uint64_t firstFrame = 0; // where the member begins in its run
    uint64_t frames = 0;
};

// Delivers n re-centred samples (-32768..32767) of the run's channel from frame firstFrame of the
// run on. False with a text a person can act on in *error. May be called from several threads at
// once (each call for the frames of one member and the next few).
using RunReader =
    std::function<bool(uint64_t firstFrame, float* dst, std::size_t n, std::string* error)>;

// One continuous run of one channel: sample j has the time startTime + j / sampleRate.
struct LtsaRun {
    double startTime = 0; // seconds since 1970 UTC of the run's first sample
    double sampleRate = 0;
    uint64_t frames = 0;
    std::vector<LtsaMember> members; // in order, each beginning where the one before ends
    RunReader read;
};

// Checks that the members tile the run and that it has a reader. False with a text in *error.
bool checkRun(const LtsaRun& run, std::string* error);

} // namespace haru
