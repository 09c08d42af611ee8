// A span of a deployment: the samples from one UTC time to another wherever the file boundaries
// fall, planned as pieces of members and of gaps before any file is opened. A plan is plain data:
// any run of its segments can be read on its own (a chunk of a larger read, a unit of parallel
// work), from any member and frame.
#pragma once

#include "deployment/deployment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace haru {

enum class GapPolicy {
    Fail, // a gap inside the span is an error
    Fill, // each gap becomes a segment of fill frames at the span's rate, its length rounded to
          // whole samples (the reader's caller fills them: zeros, NaN, ...); so does the time of
          // the span before the first recording and after the last: the frames whose times
          // would lie in the span, counted on the clock of the recording beside them
    Join, // the pieces on either side of a gap are butted together
};

struct SpanRequest {
    // [from, to), nanoseconds since 1970 UTC: exactly the samples whose times lie in it, as the
    // clock of each continuous run counts them (Run::timeNs), at any rate.
    int64_t fromNs = 0, toNs = 0;
    GapPolicy gaps = GapPolicy::Fail;
    std::vector<unsigned> channels; // zero-based, in the order wanted (repeats allowed); empty: all
};

// Frames of one member, or fill frames standing for (part of) a gap.
struct SpanSegment {
    bool gap = false;
    size_t member = 0;       // the member read; for a gap, the member after it
    uint64_t firstFrame = 0; // within the member (0 for a gap)
    uint64_t frames = 0;
    double startTime = 0; // the time of its first frame
    // Its frames' times count on from frame `runFrame` of the run `run`: for samples, the run that
    // holds them; for a gap, the run after it (the frames counted back from the run's first) or,
    // for a gap at the span's end, the run before it (counted on past the run's last).
    size_t run = 0;
    int64_t runFrame = 0;
};

// Something a person should know about the span (an overlap dropped, gaps joined, a span that
// reaches beyond the deployment), about a file or (with `file` empty) about the span as a whole.
struct SpanNote {
    std::string file;
    std::string text;
};

struct SpanPlan {
    double startTime = 0; // the first frame's time
    double sampleRate = 0;
    unsigned memberChannels = 0;    // the members' channel count
    std::vector<unsigned> channels; // the channels delivered, in order (zero-based)
    uint64_t frames = 0;            // all frames, fill included
    std::vector<SpanSegment> segments;
    std::vector<SpanNote> notes;
};

enum class SpanProblem {
    Request, // `from` is not before `to`, or there is no such channel
    Outside, // no recorded sample lies in the span
    Gap,     // a gap lies inside the span and the policy is Fail
    Formats, // the rate or the channel count changes inside the span
};

// Plans the span, or says why it cannot be had (*error, and *problem when given). An overlap
// keeps the earlier member's samples and drops the later member's that the earlier ones cover.
std::optional<SpanPlan> planSpan(const Deployment& deployment, const SpanRequest& request,
                                 std::string* error, SpanProblem* problem = nullptr);

} // namespace haru
