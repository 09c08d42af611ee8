// UTC start times as people write them. Times are seconds since 1970-01-01 00:00:00 UTC and are
// kept to the hundredth of a second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace haru {

// A time split into whole seconds and hundredths, rounded to the nearest hundredth.
struct Hundredths {
    int64_t seconds = 0;
    int hundredths = 0; // 0..99
};
Hundredths splitHundredths(double seconds);
// The double nearest to seconds + hundredths / 100.
double joinHundredths(int64_t seconds, int hundredths);

// "2003-02-14 12:34:56.78 UTC"
std::string formatUtc(double seconds);
// "2003-02-14T12:34:56.78Z"
std::string formatIsoUtc(double seconds);
// "1045226096.78"
std::string formatEpoch(double seconds);

// Reads "2003-02-14T12:34:56.78Z", "2003-02-14 12:34:56Z", "2003-02-14T12:34:56" (UTC either
// way; up to two digits of hundredths) or seconds since 1970 such as "1045226096.78".
std::optional<double> parseTime(const std::string& text);

// Seconds since 1970 of a UTC calendar date at midnight (month 1..12, day 1..31), without the
// local time zone.
int64_t daysToEpochSeconds(int year, unsigned month, unsigned day);

} // namespace haru
