// Tick steps: 1-2-5 steps for values, steps of the clock and calendar for UTC times.
#include "pictures/axis_ticks.h"

#include "recordings/time_text.h"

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

// Steps of the clock below a day, in seconds; beyond them, days, calendar months and years.
constexpr double kClockSteps[] = {
    1,       2,           5,           10,           15,           30,
    kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,   2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour};
constexpr double kDaySteps[] = {1, 2, 5, 10};
constexpr int kMonthSteps[] = {1, 2, 3, 6};
constexpr int kMonthsPerYear = 12;
// The shortest month and year, for telling whether labels a step apart fit.
constexpr double kShortestMonth = 28 * kDay, kShortestYear = 365 * kDay;

// A step of seconds, or of calendar months (at the first of the month, 00:00).
struct TimeStep {
    double seconds = 0; // the shortest time between two ticks
    int months = 0;     // 0: a step of seconds
};

std::vector<TimeStep> timeSteps(double longest) {
    std::vector<TimeStep> steps;
    for (double s = 0.001; s < 1; s = niceStep(s * 1.5))
        steps.push_back({s});
    for (double s : kClockSteps)
        steps.push_back({s});
    for (double days : kDaySteps)
        steps.push_back({days * kDay});
    for (int months : kMonthSteps)
        steps.push_back({months * kShortestMonth, months});
    for (double years = 1; steps.back().seconds < longest; years = niceStep(years * 1.5))
        steps.push_back({years * kShortestYear, int(years) * kMonthsPerYear});
    return steps;
}

std::tm utcOf(int64_t whole) {
    const std::time_t t = std::time_t(whole);
    std::tm utc{};
    gmtime_r(&t, &utc);
    return utc;
}

struct TimeLabel {
    std::string clock, date;
};

TimeLabel timeLabel(double seconds, const TimeStep& timeStep) {
    const double step = timeStep.seconds;
    const int decimals = step < 1 ? decimalsFor(step) : 0;
    const double scale = std::pow(10.0, decimals);
    const auto units = int64_t(std::llround(seconds * scale));
    const auto unitsPerSecond = int64_t(scale);
    const int64_t whole = units / unitsPerSecond - (units % unitsPerSecond < 0 ? 1 : 0);
    const int64_t fraction = units - whole * unitsPerSecond;
    const std::tm utc = utcOf(whole);
    char date[32], clock[32];
    if (timeStep.months >= kMonthsPerYear) {
        std::snprintf(date, sizeof date, "%04d", utc.tm_year + 1900);
        return {date, ""};
    }
    if (timeStep.months > 0) {
        std::snprintf(date, sizeof date, "%04d-%02d", utc.tm_year + 1900, utc.tm_mon + 1);
        return {date, ""};
    }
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

// The tick times of a step within [start, end].
std::vector<double> tickTimes(double start, double end, const TimeStep& step) {
    std::vector<double> times;
    if (step.months == 0) {
        for (double k = std::ceil(start / step.seconds - 1e-9); k * step.seconds <= end; ++k)
            times.push_back(k * step.seconds);
        return times;
    }
    // Months counted from year 0, so that steps of years fall on years divisible by them.
    const std::tm first = utcOf(int64_t(std::floor(start)));
    int64_t month = (int64_t(first.tm_year) + 1900) * kMonthsPerYear + first.tm_mon;
    month += (step.months - month % step.months) % step.months;
    for (;; month += step.months) {
        const auto year = int(month / kMonthsPerYear);
        const auto time = double(daysToEpochSeconds(year, unsigned(month % kMonthsPerYear) + 1, 1));
        if (time > end) break;
        if (time >= start) times.push_back(time);
    }
    return times;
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
    int labelled = 0;
    for (int d = firstDecade; d <= lastDecade; ++d) {
        const double power = std::pow(10.0, d);
        for (int m = 1; m <= 9; ++m) {
            const double value = m * power;
            if (!inside(value)) continue;
            const bool label = m == 1 ? (d % decadeStep + decadeStep) % decadeStep == 0
                                      : oneTwoFive && (m == 2 || m == 5);
            if (label) {
                ticks.push_back({value, logLabel(value), ""});
                ++labelled;
            } else if (minor || (m == 1 && decadeStep > 1))
                ticks.push_back({value, "", ""});
        }
    }
    if (labelled >= 2) return ticks;
    // Too short a stretch of the axis for two of those labels: linear steps, spaced for the
    // axis' most crowded end (its high end, where a unit of value takes the fewest pixels).
    ticks = linearTicks(low, high, (high - low) * pixelsPerDecade / (high * std::log(10.0)),
                        minSpacing);
    for (Tick& tick : ticks)
        tick.label = logLabel(tick.value);
    return ticks;
}

std::vector<Tick> timeTicks(double start, double duration, double length, double charWidth,
                            double gap) {
    std::vector<Tick> ticks;
    if (!(duration > 0) || length <= 0) return ticks;
    for (const TimeStep& step : timeSteps(duration)) {
        const TimeLabel sample = timeLabel(start, step);
        const double widest = double(std::max(sample.clock.size(), sample.date.size()));
        if (step.seconds / duration * length < widest * charWidth + gap && step.seconds < duration)
            continue;
        std::string previousDate;
        for (const double value : tickTimes(start, start + duration, step)) {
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
