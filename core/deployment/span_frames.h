// A planned span as the arrays that array libraries (numpy) hold: its frames one after another,
// one value per delivered channel, in a sample type of frame_arrays.h, and the UTC time of every
// frame. Any stretch of the span's frames can be had on its own (a chunk of a larger dataset).
#pragma once

#include "deployment/span.h"
#include "recordings/frame_arrays.h"

#include <cstdint>
#include <string>

namespace haru {

// How the values come out.
struct SpanArray {
    SampleType type = SampleType::Float32;
    double fill = 0;  // the value of gap frames as it is stored (NaN for floating types only)
    double scale = 1; // floating values are multiplied by it (1: digital full scale is 1.0)
};

// Reads frames [first, first + frames) of the plan into `out`: frames * plan.channels.size()
// values of `array.type`, frame after frame. A large read is shared among up to `threads`
// threads (0: the default of threaded_read.h), each reading its own stretch through its own
// openings of the files. False with the reason, naming the file, in *error.
bool readSpanFrames(const Deployment& deployment, const SpanPlan& plan, uint64_t first,
                    uint64_t frames, const SpanArray& array, void* out, unsigned threads,
                    std::string* error);

// The times of frames [first, first + frames) of the plan into `out`, as nanoseconds since 1970
// UTC (see nanosecond_clock.h): every frame's counted from the start of its run, gap frames
// counted on from the run beside them, so that no header after a run's first moves a sample.
// Shared among up to `threads` threads as reads are.
void spanFrameTimes(const Deployment& deployment, const SpanPlan& plan, uint64_t first,
                    uint64_t frames, int64_t* out, unsigned threads = 0);

} // namespace haru
