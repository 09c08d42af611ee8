// Frame times at whole rates as a quotient and remainder stepped on by one frame's share of a
// second; at other rates by multiplication.
#include "recordings/nanosecond_clock.h"

#include <cmath>

namespace haru {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr double kMicrosecondsPerSecond = 1e6;
constexpr int64_t kNsPerMicrosecond = 1000;
// Whole rates up to a sample a nanosecond are counted exactly; beyond, nanoseconds cannot tell
// frames apart anyway.
constexpr double kMaxWholeRate = 1e9;

} // namespace

NanosecondClock::NanosecondClock(double startTime, double sampleRate)
    : startNs_(std::llround(startTime * kMicrosecondsPerSecond) * kNsPerMicrosecond),
      sampleRate_(sampleRate) {
    if (sampleRate >= 1 && sampleRate <= kMaxWholeRate && sampleRate == std::floor(sampleRate))
        rate_ = static_cast<int64_t>(sampleRate);
}

int64_t NanosecondClock::at(int64_t frame) const {
    int64_t out = 0;
    fill(frame, 1, &out);
    return out;
}

void NanosecondClock::fill(int64_t first, uint64_t count, int64_t* out) const {
    if (rate_ == 0) {
        const long double step = static_cast<long double>(kNsPerSecond) / sampleRate_;
        for (uint64_t i = 0; i < count; ++i)
            out[i] = startNs_ +
                     std::llround(static_cast<long double>(first + static_cast<int64_t>(i)) * step);
        return;
    }
    // Frame f = w rate + m (0 <= m < rate) lies w seconds and floor((2 m 1e9 + rate) / (2 rate))
    // nanoseconds on: a quotient and a remainder of a doubled division, so that the half is kept.
    const int64_t twoRate = 2 * rate_;
    int64_t whole = first / rate_, m = first % rate_;
    if (m < 0) {
        whole -= 1;
        m += rate_;
    }
    const int64_t doubled = 2 * m * kNsPerSecond + rate_;
    int64_t quotient = whole * kNsPerSecond + doubled / twoRate, remainder = doubled % twoRate;
    const int64_t stepQuotient = 2 * kNsPerSecond / twoRate;
    const int64_t stepRemainder = 2 * kNsPerSecond % twoRate;
    for (uint64_t i = 0; i < count; ++i) {
        out[i] = startNs_ + quotient;
        quotient += stepQuotient;
        remainder += stepRemainder;
        if (remainder >= twoRate) {
            remainder -= twoRate;
            quotient += 1;
        }
    }
}

} // namespace haru
