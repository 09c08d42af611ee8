// Reading a planned span: the members' samples, of any format (one member open at a time, each
// checked against what the deployment knows of it), and the gaps as pieces of their own.
#pragma once

#include "deployment/member_file.h"
#include "deployment/span.h"

#include <cstdint>
#include <string>
#include <vector>

namespace haru {

// What one read delivered.
struct SpanPiece {
    bool gap = false;         // fill frames: nothing was written to the blocks
    unsigned long frames = 0; // 0 once the span has ended
    double startTime = 0;     // the time of its first frame
    size_t member = 0;        // the member read (for a gap, the member after it)
    uint64_t memberFrame = 0; // the member's frame the piece begins with
    // The piece's frame k stands at frame runFrame + k of the run `run` (see SpanSegment).
    size_t run = 0;
    int64_t runFrame = 0;
};

class SpanReader {
  public:
    // The deployment and the plan must outlive the reader. The plan may hold any run of the
    // segments of a plan made for this deployment.
    SpanReader(const Deployment& deployment, const SpanPlan& plan);

    // The next piece, of at most `frames` frames, never crossing a segment: samples read into
    // channel blocks `stride` floats apart (the plan's k-th channel from element k * stride), or
    // a gap, for which the blocks are left as they are.
    bool read(unsigned long frames, float* blocks, unsigned long stride, SpanPiece* piece,
              std::string* error);

  private:
    const SpanPlan& plan_;
    size_t segment_ = 0;
    uint64_t done_ = 0;               // frames of the current segment delivered
    std::vector<unsigned> selection_; // the channels read, ascending and distinct
    MemberReader members_;
    std::vector<unsigned> blockOf_; // for each channel delivered, its block in a read
    bool inOrder_ = true;           // blocks as read are the blocks delivered
    std::vector<float> scratch_;    // reads to be put in order
};

} // namespace haru
