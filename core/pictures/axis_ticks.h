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

// Ticks on a logarithmic axis over [low, high] (0 < low < high), `length` pixels long: labelled
// at 1, 2 and 5 times the powers of ten when their labels keep minSpacing pixels apart, else at
// the powers of ten (every second, third, ... power where even they crowd), with unlabelled minor
// ticks (empty label) at the other whole multiples where those keep apart. Where fewer than two
// of those labels would show (an axis of less than about a decade), ticks at linear steps that
// keep apart at the axis' crowded end instead. Labels read "0.5", "20", "1k", "20k".
std::vector<Tick> logTicks(double low, double high, double length, double minSpacing);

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
