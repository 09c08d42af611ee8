// Reading a deployment's members: each opened as any recording is, checked against what the
// deployment knows of it, with the channels chosen; one member open at a time.
#pragma once

#include "deployment/deployment.h"
#include "recordings/recording.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace haru {

// Opens the file `file` of the member (its path, made absolute where the deployment was made) for
// reading and selects `channels` (zero-based, ascending and distinct; empty: all). The file must
// still be the one the deployment was made of: the same identity and the same header facts. Null
// with "PATH: reason" in *error, PATH as the member names it.
RecordingPtr openMember(const Member& member, const std::string& file,
                        const std::vector<unsigned>& channels, std::string* error);

// Frames of members, read wherever they are asked for: the member in hand stays open, and a
// read that follows the previous one in it needs no seek.
class MemberReader {
  public:
    // The channels read from every member of the deployment (as for openMember), which must
    // outlive the reader.
    MemberReader(const Deployment& deployment, std::vector<unsigned> channels)
        : deployment_(&deployment), channels_(std::move(channels)) {}

    // Reads frames [frame, frame + n) of the deployment's member `index` into channel blocks
    // `stride` floats apart. False with "PATH: reason" in *error.
    bool read(size_t index, uint64_t frame, unsigned long n, float* blocks, long stride,
              std::string* error);
    // Closes the member in hand.
    void close() { open_.reset(); }
    // Whether the member numbered `index` is the one in hand.
    bool holds(size_t index) const { return open_ && index_ == index; }

  private:
    const Deployment* deployment_;
    std::vector<unsigned> channels_;
    RecordingPtr open_;
    size_t index_ = 0;
    uint64_t position_ = 0; // the open member's next frame
};

} // namespace haru
