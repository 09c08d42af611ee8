// The date text of a HaruII header: six numbers, year, day of the year, hour, minute, second and
// hundredths, in one of three shapes, and the start time they give.
#pragma once

#include <cstdint>

namespace haru {

struct DateFields {
    int year = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
    bool operator==(const DateFields&) const = default;
};

// How large a field of the date text may be, as the writer lays the text out: three digits for
// the year (counted from 1900) and the day of the year, two for the others. Larger numbers mean
// nothing in a header; smaller ones that are out of their calendar range (day 0, hour 25) carry
// into the next field as the host's time conversion carries them.
inline constexpr int kMaxYearField = 999;
inline constexpr int kMaxDayField = 999;
inline constexpr int kMaxClockField = 99; // hours, minutes, seconds
inline constexpr int kHundredthsWidth = 2;

// Reads the date text in one of its three shapes: "103 045:12:34:56:78", "99Y045:12:34:56:78"
// and "99 045:12:34:56:**" (hundredths 0), tried in that order. Numbers are read as scanf's "%d"
// reads them (blanks before, an optional sign; "%2d" for the hundredths, at most two characters),
// the blank after the year matches any run of blanks (none included), and whatever follows the
// sixth field is ignored. False when no shape matches or a field lies beyond its size above.
bool parseDateText(const char* text, DateFields* fields);

// The whole seconds since 1970 of the fields (years below 70 are in the 2000s, 70 to 99 the
// 1900s, from 100 on counted from 1900; the day of the year normalised into month and day), or
// false when the 32-bit start time of a header cannot carry them (with the hundredths).
bool dateSeconds(const DateFields& fields, int32_t* seconds);

} // namespace haru
