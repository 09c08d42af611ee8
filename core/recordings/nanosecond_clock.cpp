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

constexpr int64_t kFarthestFrame = int64_t{1} << 62;

// Products of a rate and twice a span of nanoseconds exceed 64 bits. GCC's and clang's 128-bit
// integer is an extension, and __extension__ says it is meant.
__extension__ typedef __int128 Int128;

int64_t clampFrame(long double frame) {
    if (!(frame > -kFarthestFrame)) return -kFarthestFrame;
    if (!(frame < kFarthestFrame)) return kFarthestFrame;
    return static_cast<int64_t>(frame);
}

} // namespace

int64_t nanosecondsOf(double seconds) {
    return std::llround(seconds * kMicrosecondsPerSecond) * kNsPerMicrosecond;
}

NanosecondClock::NanosecondClock(double startTime, double sampleRate)
    : startNs_(nanosecondsOf(startTime)), sampleRate_(sampleRate) {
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

int64_t NanosecondClock::firstFrameAtOrAfter(int64_t ns) const {
    const Int128 after = static_cast<Int128>(ns) - startNs_;
    if (rate_ != 0) {
        // Frame k lies floor((2 k 1e9 + rate) / (2 rate)) on: at or after `after` from
        // k = ceil(rate (2 after - 1) / 2e9) on.
        const Int128 n = static_cast<Int128>(rate_) * (2 * after - 1);
        const Int128 d = 2 * static_cast<Int128>(kNsPerSecond);
        const Int128 k = n / d + (n % d > 0 ? 1 : 0);
        if (k >= kFarthestFrame) return kFarthestFrame;
        if (k <= -kFarthestFrame) return -kFarthestFrame;
        return static_cast<int64_t>(k);
    }
    // Another rate: from the nearest frame, to the first whose rounded time reaches `ns`.
    int64_t k = clampFrame(std::ceil(static_cast<long double>(after) *
                                     static_cast<long double>(sampleRate_) / kNsPerSecond));
    if (k <= -kFarthestFrame || k >= kFarthestFrame) return k;
    // The estimate is off by a frame at most, the rounding of long doubles aside.
    for (int step = 0; step < 4 && at(k - 1) >= ns; ++step)
        --k;
    for (int step = 0; step < 4 && at(k) < ns; ++step)
        ++k;
    return k;
}

} // namespace haru
