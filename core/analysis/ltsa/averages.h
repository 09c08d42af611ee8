// Computing the averages that start in one member of a run: the unit of work that a thread, a
// Dask task or a test runs alike, with the same result to the bit.
#pragma once

#include "analysis/channel_run.h"
#include "analysis/ltsa/geometry.h"
#include "analysis/welch.h"
#include "base/progress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace haru {

// One average as it is cached and drawn.
struct LtsaAverage {
    double startTime = 0;         // seconds since 1970 UTC of its first sample
    float effort = 0;             // seconds of recording it stands for (its length)
    double sampleRate = 0;        // of its run
    int fft = 0;                  // its transform size; power holds fft / 2 + 1 bins
    std::span<const float> power; // mean one-sided power spectral density per bin, FS²/Hz
    uint32_t count = 1;           // the averages it stands for (more for a block of them)
};

// Receives averages in order; false with a text in *error stops the work.
using AverageSink = std::function<bool(const LtsaAverage& average, std::string* error)>;

// The averages that start in a member (an average belongs to the member its first sample lies
// in, though it may read on into the members after it) and the run frames they read.
struct MemberSpan {
    std::size_t member = 0;
    uint64_t firstAverage = 0, endAverage = 0; // run's averages firstAverage..endAverage-1 are kept
    uint64_t readFrom = 0, readTo = 0;         // the frames those averages span in the run
    // The frames of the run the result depends on: the member's own and those of the last
    // average starting in it, whether kept or not (its length depends on where the run ends).
    uint64_t dependsTo = 0;
    bool dependsOnRunEnd = false; // that last average is cut short by the run's end
    std::size_t lastMember = 0;   // the last member whose frames it depends on
};
MemberSpan memberSpan(const LtsaGeometry& geometry, const ChannelRun& run, std::size_t member);

// The time of a frame of a run, seconds since 1970 UTC.
double frameTime(const ChannelRun& run, uint64_t frame);
// Whether the span holds averages and they reach into the times [from, to).
bool spanReaches(const ChannelRun& run, const MemberSpan& span, double from, double to);

// Computes the averages of members of runs of one geometry, keeping the transform's buffers from
// one member to the next. One per thread.
class AverageComputer {
  public:
    // Throws std::bad_alloc.
    explicit AverageComputer(const LtsaGeometry& geometry);

    const LtsaGeometry& geometry() const { return geometry_; }
    // Reads the span's frames through run.read and hands each average to sink in order, adding
    // the frames each average spans to *progress (when given). False with the reader's or the
    // sink's text in *error.
    bool compute(const ChannelRun& run, const MemberSpan& span, const AverageSink& sink,
                 Progress* progress, std::string* error);

  private:
    LtsaGeometry geometry_;
    WelchSpectrum welch_; // the mean density of an average's transforms
    std::vector<float> samples_, mean_;
    std::vector<double> density_;
};

} // namespace haru
