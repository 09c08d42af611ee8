// Where the axes' ticks go and what their labels say.
#pragma once

#include <string>
#include <vector>

namespace haru {

struct Tick {
    double value;
    std::string label;
    std::string secondLine; // the date under a time label where it helps, else empty
};

// The smallest step of 1, 2 or 5 times a power of ten that is at least `least`.
double niceStep(double least);

// Ticks at the multiples of a nice step within [low, high], at least minSpacing pixels apart on
// an axis `length` pixels long. Labels show value / unit with as many decimals as the step needs.
std::vector<Tick> linearTicks(double low, double high, double length, double minSpacing,
                              double unit = 1);

// Ticks on a logarithmic axis over [low, high] (low > 0) `length` pixels long, at least
// minSpacing pixels apart: at 1, 2 and 5 times the powers of ten where they fit, else at the
// powers of ten (or every second, fifth, ... of them), and at linear steps on an axis shorter than
// a decade. Labels show value / unit.
std::vector<Tick> logTicks(double low, double high, double length, double minSpacing,
                           double unit = 1);

// Ticks in UTC over [start, start + duration] (seconds since 1970) on an axis `length` pixels
// long, at the smallest step of seconds, minutes, hours, days (1, 2, 5, 10), calendar months (1,
// 2, 3, 6) or years (1, 2, 5, 10, ...) whose labels (charWidth pixels a character) keep at least
// `gap` pixels apart. Labels read "12:34:56" ("12:34:56.5" for steps under a second, "12:34" for
// steps of minutes or hours, "2003-02-14" for days, "2003-02" for months at their first day,
// "2003" for years); under clock labels the date goes under the first label and under each label
// whose date differs from the one before.
std::vector<Tick> timeTicks(double start, double duration, double length, double charWidth,
                            double gap);

} // namespace haru
