// Sample times counted in whole units of the last decimal, so that no time is off by the rounding
// of doubles near 1.7e9 s.
#include "recordings/sample_clock.h"

#include <charconv>
#include <cmath>

namespace haru {

namespace {

constexpr int kMinDecimals = 2;
constexpr int kMaxDecimals = 6;
// A double within this of a whole number is that number (rates, start times in hundredths).
constexpr double kWhole = 1e-6;

bool nearlyWhole(long double x) {
    return std::fabs(x - std::round(x)) < kWhole;
}

} // namespace

int SampleClock::decimalsFor(double sampleRate) {
    long double scale = 100;
    for (int d = kMinDecimals; d <= kMaxDecimals; ++d, scale *= 10)
        if (nearlyWhole(scale / sampleRate)) return d;
    const int apart = static_cast<int>(std::ceil(std::log10(sampleRate)));
    return apart < kMinDecimals ? kMinDecimals : apart > kMaxDecimals ? kMaxDecimals : apart;
}

SampleClock::SampleClock(double startTime, double sampleRate)
    : startTime_(startTime), sampleRate_(sampleRate), decimals_(decimalsFor(sampleRate)),
      scale_(static_cast<int64_t>(std::pow(10, decimals_))) {
    const long double hundredths = static_cast<long double>(startTime) * 100;
    // Doubles near 1.7e9 s lie within 2.4e-7 s (2.4e-5 hundredths) of the time they stand for.
    constexpr long double kOnHundredth = 1e-4L;
    if (std::fabs(hundredths - std::round(hundredths)) < kOnHundredth && nearlyWhole(sampleRate) &&
        sampleRate >= 1) {
        exact_ = true;
        startUnits_ = std::llround(hundredths) * (scale_ / 100);
        rate_ = std::llround(sampleRate);
        stepQuotient_ = 2 * scale_ / (2 * rate_);
        stepRemainder_ = 2 * scale_ % (2 * rate_);
    }
}

int64_t SampleClock::unitsOf(int64_t frame) {
    if (!exact_)
        return std::llround(
            (static_cast<long double>(startTime_) + static_cast<long double>(frame) / sampleRate_) *
            static_cast<long double>(scale_));
    const int64_t divisor = 2 * rate_;
    if (frame == next_) {
        quotient_ += stepQuotient_;
        remainder_ += stepRemainder_;
        if (remainder_ >= divisor) {
            remainder_ -= divisor;
            ++quotient_;
        }
    } else {
        // Rounded half up: the quotient taken down, for any sign.
        const int64_t numerator = 2 * frame * scale_ + rate_;
        quotient_ = numerator / divisor;
        remainder_ = numerator % divisor;
        if (remainder_ < 0) {
            remainder_ += divisor;
            --quotient_;
        }
    }
    next_ = frame + 1;
    return startUnits_ + quotient_;
}

void SampleClock::appendUnits(int64_t units, std::string* out) {
    // Before 1970 the sign goes in front of the whole magnitude: -1.50, not -2 and 50 hundredths.
    if (units < 0) out->push_back('-');
    const uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : units;
    const auto scale = static_cast<uint64_t>(scale_);
    const auto whole = static_cast<int64_t>(magnitude / scale);
    if (whole != whole_) {
        char text[24];
        wholeText_.assign(text, std::to_chars(text, text + sizeof text, whole).ptr);
        whole_ = whole;
    }
    out->append(wholeText_);
    char fraction[kMaxDecimals + 1] = {'.'};
    for (uint64_t rest = magnitude % scale, d = decimals_; d > 0; --d, rest /= 10)
        fraction[d] = static_cast<char>('0' + rest % 10);
    out->append(fraction, static_cast<size_t>(decimals_) + 1);
}

void SampleClock::append(int64_t frame, std::string* out) {
    appendUnits(unitsOf(frame), out);
}

} // namespace haru
