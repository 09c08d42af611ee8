// UTC times as people and programs write them. Start times are seconds since 1970-01-01 00:00:00
// UTC kept to the hundredth of a second, as HaruII headers hold them; the times that select
// samples keep every decimal, to the nanosecond.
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
// "2003-02-14", the UTC date
std::string formatUtcDate(double seconds);
// "20030214", the same in ISO 8601's basic form, as file names carry it
std::string formatUtcBasicDate(double seconds);
// "1045226096.78"
std::string formatEpoch(double seconds);
// "2003-02-14 12:34:56.78 UTC" for a time in nanoseconds since 1970, with as many more decimals
// as it needs (up to nine): "2003-02-14 12:34:56.0005 UTC".
std::string formatUtcNanoseconds(int64_t nanoseconds);

// A time to the nanosecond: the whole seconds since 1970 (taken down) and the nanoseconds after
// them.
struct PreciseTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0; // 0 .. 999'999'999
    auto operator<=>(const PreciseTime&) const = default;
    double toSeconds() const;
    // Nanoseconds since 1970, saturated to what an int64 holds (the years 1677 to 2262): a time
    // beyond lies before or after every sample there can be.
    int64_t toNanoseconds() const;
};
// "2003-02-14T12:34:56.78Z" for seconds since 1970, with the fewest decimals (two to nine) whose
// time reads back as the same double ("2003-02-14T12:34:56.0005Z"), for texts that are read
// again, such as a command line. (Within 97 days of 1970 doubles are finer than a nanosecond:
// there the nanosecond nearest.)
std::string formatIsoUtcShortest(double seconds);

// Reads a time, with blanks around it allowed:
// - ISO 8601, extended or basic: "2003-02-14T12:34:56.78Z", "20030214T123456Z", "2003-02-14
//   12:34" (a space for the T, minutes without seconds), "2003-02-14" (midnight), any number of
//   decimals (rounded to the hundredth, half up, the carry going into the seconds), "t" and "z" in
//   either case, and a zone of "Z", "UTC" or an offset ("+09:00", "-0500", "+09"). A time without
//   a zone is UTC.
// - Seconds since 1970 with any number of decimals: "1045226096.78", "-0.5". A run of digits is
//   always seconds, never a basic date.
// Years run from 0000 to 9999. Nothing (not even an empty text) reads as "no time".
std::optional<double> parseTime(const std::string& text);
// The same time with every decimal kept, to the nanosecond (the ninth rounded half up from the
// others): for spans and windows, which select samples.
std::optional<PreciseTime> parsePreciseTime(const std::string& text);

// The forms parseTime reads, for messages: "an ISO 8601 time such as ... or seconds since 1970
// ...".
extern const char* const kTimeForms;
// Why parseTime refused the text: "'yesterday' is not a time; give " + kTimeForms, or the same
// for an empty text.
std::string timeTextError(const std::string& text);

// The start of a stretch of a recording, as an option gives it.
struct StretchStart {
    enum class Kind {
        Offset, // "+S": seconds after the recording's start
        Number, // a bare number: seconds after the start too, but only where that lies inside
                // the recording (a larger one is more likely a mistaken time than an offset)
        Time,   // any ISO 8601 form of parseTime: seconds since 1970
    };
    Kind kind = Kind::Offset;
    double seconds = 0;
};
// Reads "+S", a bare number ("2.5", "1e3") or an ISO 8601 time; nothing for anything else, the
// empty text included.
std::optional<StretchStart> parseStretchStart(const std::string& text);

// True for times from 0000-01-01 to 9999-12-31 UTC, the times that texts here read and write.
bool withinTimeRange(double seconds);

// Seconds since 1970 of a UTC calendar date at midnight (month 1..12, day 1..31), without the
// local time zone.
int64_t daysToEpochSeconds(int year, unsigned month, unsigned day);

} // namespace haru
