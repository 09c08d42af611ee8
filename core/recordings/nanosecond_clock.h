// The UTC times of a recording's frames as nanoseconds since 1970, numpy's datetime64[ns]: counted
// from the first frame's time and the frame number, never added up, so that the millionth frame
// stands exactly where the rate puts it.
#pragma once

#include <cstdint>

namespace haru {

// Nanoseconds since 1970 of seconds since 1970, taken to the microsecond as the clock takes its
// start.
int64_t nanosecondsOf(double seconds);

class NanosecondClock {
  public:
    // Frame 0 stands at `startTime` (seconds since 1970 UTC, taken to the microsecond: what a
    // double near 1.7e9 s still holds, and hundredths stay exact); frames follow at `sampleRate`.
    NanosecondClock(double startTime, double sampleRate);

    // The time of frame `frame` (negative: before frame 0): at a whole rate, the start plus
    // frame * 1e9 / rate nanoseconds rounded half up, exactly; otherwise to the nearest.
    int64_t at(int64_t frame) const;
    // The times of frames first ... first + count - 1 into `out`, counted on without a division.
    void fill(int64_t first, uint64_t count, int64_t* out) const;
    // The first frame whose time is at or after `ns`: any whole number, negative for a time
    // before frame 0's (taken to within ±2^62, far beyond any recording).
    int64_t firstFrameAtOrAfter(int64_t ns) const;

  private:
    int64_t startNs_;
    double sampleRate_;
    int64_t rate_ = 0; // the rate when it is whole, else 0
};

} // namespace haru
