// The times of a stretch's samples as seconds since 1970, as a column beside their values: to the
// hundredth, or as many decimals as the rate needs.
#pragma once

#include <cstdint>
#include <string>

namespace haru {

class SampleClock {
  public:
    // Frame 0 stands at `startTime` (seconds since 1970 UTC), frames follow at `sampleRate`.
    SampleClock(double startTime, double sampleRate);

    // The decimals for a rate: the fewest, from 2, that show every sample's time exactly when 6
    // or fewer do (1000 Hz: 3, 8000 Hz: 6); otherwise the fewest that tell consecutive samples
    // apart (11025 Hz: 5), at most 6 (a microsecond, what a double near 1.7e9 s still holds).
    static int decimalsFor(double sampleRate);
    int decimals() const { return decimals_; }

    // Appends the time of frame `frame` (negative: before frame 0), e.g. "1045226096.780",
    // rounded half up in the last decimal. Consecutive frames are counted on without a division.
    void append(int64_t frame, std::string* out);

  private:
    int64_t unitsOf(int64_t frame);
    void appendUnits(int64_t units, std::string* out);

    double startTime_, sampleRate_;
    int decimals_;
    int64_t scale_; // 10^decimals
    // With a start on a hundredth and a whole rate, times are counted exactly in units of
    // 1 / scale_ seconds: frame f lies startUnits_ + (2 f scale_ + rate_) / (2 rate_) units on,
    // the quotient taken down.
    bool exact_ = false;
    int64_t startUnits_ = 0;
    int64_t rate_ = 0;
    // The last frame's quotient and remainder, and what one frame more adds to them.
    int64_t next_ = INT64_MIN, quotient_ = 0, remainder_ = 0, stepQuotient_ = 0, stepRemainder_ = 0;
    // The whole seconds last written, and their text.
    int64_t whole_ = -1;
    std::string wholeText_;
};

} // namespace haru
