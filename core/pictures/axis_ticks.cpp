// Tick steps: 1-2-5 steps for values, steps of the clock and calendar for UTC times.
#include "pictures/axis_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace haru {

namespace {

constexpr double kMinute = 60, kHour = 3600, kDay = 86400;

// Decimals that show every multiple of step exactly.
int decimalsFor(double step) {
    return std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
}

std::string fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Steps of the clock below a day, in seconds; beyond them, nice numbers of days.
constexpr double kClockSteps[] = {
    1,       2,           5,           10,           15,           30,
    kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,   2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour};

std::vector<double> timeSteps(double longest) {
    std::vector<double> steps;
    for (double s = 0.001; s < 1; s = niceStep(s * 1.5))
        steps.push_back(s);
    steps.insert(steps.end(), std::begin(kClockSteps), std::end(kClockSteps));
    for (double days = 1; steps.back() < longest; days = niceStep(days * 1.5))
        steps.push_back(days * kDay);
    return steps;
}

struct TimeLabel {
    std::string clock, date;
};

TimeLabel timeLabel(double seconds, double step) {
    const int decimals = step < 1 ? decimalsFor(step) : 0;
    const double scale = std::pow(10.0, decimals);
    const auto units = int64_t(std::llround(seconds * scale));
    const auto unitsPerSecond = int64_t(scale);
    const int64_t whole = units / unitsPerSecond - (units % unitsPerSecond < 0 ? 1 : 0);
    const int64_t fraction = units - whole * unitsPerSecond;
    const std::time_t t = std::time_t(whole);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char date[32], clock[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday);
    if (step >= kDay) return {date, ""};
    if (step >= kMinute)
        std::snprintf(clock, sizeof clock, "%02d:%02d", utc.tm_hour, utc.tm_min);
    else
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string text = clock;
    if (decimals > 0) {
        char digits[24];
        std::snprintf(digits, sizeof digits, ".%0*lld", decimals, static_cast<long long>(fraction));
        text += digits;
    }
    return {text, date};
}

// Frequencies and the like: "0.5", "20", "1k", "2.5k".
std::string logLabel(double value) {
    char text[32];
    if (value >= 1000)
        std::snprintf(text, sizeof text, "%gk", value / 1000);
    else
        std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Least pixels between minor ticks.
constexpr double kMinorSpacing = 4;

} // namespace

double niceStep(double least) {
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= least * (1 - 1e-9)) return m * power;
    return 10 * power;
}

std::vector<Tick> linearTicks(double low, double high, double length, double minSpacing,
                              double unit) {
    std::vector<Tick> ticks;
    if (!(high > low) || length <= 0) return ticks;
    const double step = niceStep((high - low) * minSpacing / length);
    const int decimals = decimalsFor(step / unit);
    for (double k = std::ceil(low / step - 1e-9); k * step <= high * (1 + 1e-12) + 1e-12; ++k) {
        const double value = k * step;
        ticks.push_back({value, fixed(value / unit + 0.0, decimals), ""});
    }
    return ticks;
}

std::vector<Tick> logTicks(double low, double high, double length, double minSpacing) {
    std::vector<Tick> ticks;
    if (!(low > 0 && high > low) || length <= 0) return ticks;
    const double pixelsPerDecade = length / std::log10(high / low);
    // 1 to 2 and 5 to 10 are the closest of the 1-2-5 steps: log10(2) of a decade.
    const bool oneTwoFive = std::log10(2.0) * pixelsPerDecade >= minSpacing;
    const int decadeStep = std::max(1, int(std::ceil(minSpacing / pixelsPerDecade)));
    // The smallest gap between minor ticks, from 9 to 10.
    const bool minor = std::log10(10.0 / 9) * pixelsPerDecade >= kMinorSpacing;
    const int firstDecade = int(std::floor(std::log10(low))),
              lastDecade = int(std::ceil(std::log10(high)));
    const auto inside = [&](double v) { return v >= low * (1 - 1e-12) && v <= high * (1 + 1e-12); };
    for (int d = firstDecade; d <= lastDecade; ++d) {
        const double power = std::pow(10.0, d);
        for (int m = 1; m <= 9; ++m) {
            const double value = m * power;
            if (!inside(value)) continue;
            const bool labelled = m == 1 ? (d % decadeStep + decadeStep) % decadeStep == 0
                                         : oneTwoFive && (m == 2 || m == 5);
            if (labelled)
                ticks.push_back({value, logLabel(value), ""});
            else if (minor || (m == 1 && decadeStep > 1))
                ticks.push_back({value, "", ""});
        }
    }
    return ticks;
}

std::vector<Tick> timeTicks(double start, double duration, double length, double charWidth,
                            double gap) {
    std::vector<Tick> ticks;
    if (!(duration > 0) || length <= 0) return ticks;
    for (double step : timeSteps(duration)) {
        const TimeLabel sample = timeLabel(start, step);
        const double widest = double(std::max(sample.clock.size(), sample.date.size()));
        if (step / duration * length < widest * charWidth + gap && step < duration) continue;
        std::string previousDate;
        for (double k = std::ceil(start / step - 1e-9); k * step <= start + duration; ++k) {
            const double value = k * step;
            TimeLabel label = timeLabel(value, step);
            std::string date = label.date != previousDate ? label.date : "";
            previousDate = label.date;
            ticks.push_back({value, label.clock, date});
        }
        return ticks;
    }
    return ticks;
}

} // namespace haru
