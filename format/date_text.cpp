// Scanning the date text by hand, as the scanf patterns "%d %d:%d:%d:%d:%2d", "%dY%d:..." and
// "%d %d:%d:%d:%d:%2s" would, but with every number checked for its size: scanf's "%d" wraps or
// clamps a number too large for an int, which made "4294967399" a year 2003.
#include "date_text.h"
#include "layout.h"
#include "orvexa/orvexa.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <initializer_list>

namespace haru {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class Scan {
  public:
    explicit Scan(const char* text) : at_(text) {}

    // "%d" (width 0: any length) into *value, which must lie within ±limit.
    bool number(int limit, int width, int* value) {
        while (isBlank(*at_))
            ++at_;
        const char* end = width > 0 ? at_ + width : nullptr;
        const auto room = [&] { return end == nullptr || at_ < end; };
        bool negative = false;
        if (room() && (*at_ == '+' || *at_ == '-')) negative = *at_++ == '-';
        if (!room() || !isDigit(*at_)) return false;
        long long magnitude = 0;
        for (; room() && isDigit(*at_); ++at_)
            if (magnitude <= limit) magnitude = magnitude * 10 + (*at_ - '0');
        if (magnitude > limit) return false;
        *value = static_cast<int>(negative ? -magnitude : magnitude);
        return true;
    }
    // A literal character of the pattern.
    bool literal(char c) {
        if (*at_ != c) return false;
        ++at_;
        return true;
    }
    // A blank of the pattern: any run of blanks, none included.
    void blanks() {
        while (isBlank(*at_))
            ++at_;
    }
    // "%2s" compared with "**": blanks, then up to two characters that are not blanks.
    bool stars() {
        blanks();
        if (*at_ == '\0') return false;
        int n = 0;
        char word[kHundredthsWidth + 1] = {};
        while (n < kHundredthsWidth && *at_ != '\0' && !isBlank(*at_))
            word[n++] = *at_++;
        return word[0] == '*' && word[1] == '*';
    }

  private:
    const char* at_;
};

enum class Shape { Blank, Y, Stars };

bool scanShape(const char* text, Shape shape, DateFields* d) {
    Scan s(text);
    if (!s.number(kMaxYearField, 0, &d->year)) return false;
    if (shape == Shape::Y) {
        if (!s.literal('Y')) return false;
    } else {
        s.blanks();
    }
    if (!s.number(kMaxDayField, 0, &d->day)) return false;
    for (int* clock : {&d->hour, &d->minute, &d->second})
        if (!s.literal(':') || !s.number(kMaxClockField, 0, clock)) return false;
    if (!s.literal(':')) return false;
    d->hundredths = 0;
    return shape == Shape::Stars ? s.stars()
                                 : s.number(kMaxClockField, kHundredthsWidth, &d->hundredths);
}

} // namespace

bool parseDateText(const char* text, DateFields* fields) {
    for (const Shape shape : {Shape::Blank, Shape::Y, Shape::Stars}) {
        DateFields d;
        if (scanShape(text, shape, &d)) {
            *fields = d;
            return true;
        }
    }
    return false;
}

bool dateSeconds(const DateFields& d, int32_t* seconds) {
    struct tm tm {};
    // Years count from 1900; two-digit years below the pivot are in the 2000s.
    tm.tm_year = d.year < kCenturyPivotYear ? d.year + 100 : d.year;
    tm.tm_mon = 0;
    tm.tm_mday = d.day; // the day of the year, normalised into month and day
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    tm.tm_isdst = 0;
    errno = 0;
    *seconds = gMktime(&tm);
    if (*seconds == -1 && errno == EOVERFLOW) return false;
    // Hundredths below zero must not take the time below what a header can carry.
    return !(*seconds == INT32_MIN && d.hundredths < 0);
}

} // namespace haru
