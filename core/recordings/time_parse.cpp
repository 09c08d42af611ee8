// Reading time texts: ISO 8601 in its extended and basic forms, seconds since 1970, and the
// offsets and times that start a stretch.
#include "recordings/time_text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>

namespace haru {

namespace {

// The times a text may give: the years 0000 to 9999.
constexpr int64_t kEarliestSecond = -62167219200; // 0000-01-01T00:00:00Z
constexpr int64_t kLatestSecond = 253402300799;   // 9999-12-31T23:59:59Z
constexpr int64_t kSecondsPerMinute = 60, kSecondsPerHour = 3600;
constexpr int kMaxHour = 23, kMaxMinute = 59, kMaxSecond = 59;

constexpr int kHundredthsDigits = 2, kNanosecondDigits = 9;
constexpr int64_t kNsPerSecond = 1'000'000'000;

// A fraction of a second, rounded two ways.
struct Fraction {
    int hundredths = 0;      // 0..100
    int64_t nanoseconds = 0; // 0..1e9
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Walks a text from the left; every step either consumes what it looked for or nothing.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool done() const { return at_ == text_.size(); }
    char peek() const { return done() ? '\0' : text_[at_]; }
    bool take(char c) {
        if (done() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool takeEither(char a, char b) { return take(a) || take(b); }
    bool takeWord(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool takeBlanks() {
        const size_t from = at_;
        while (!done() && isBlank(text_[at_]))
            ++at_;
        return at_ > from;
    }
    // Exactly n digits as a number.
    std::optional<int> digits(int n) {
        if (text_.size() - at_ < size_t(n)) return std::nullopt;
        int value = 0;
        for (int k = 0; k < n; ++k) {
            if (!isDigit(text_[at_ + k])) return std::nullopt;
            value = value * 10 + (text_[at_ + k] - '0');
        }
        at_ += n;
        return value;
    }
    // A decimal fraction's digits (at least one), rounded half up from all of them both to
    // hundredths (0 to 100) and to nanoseconds (0 to 1e9), where the top carries into the
    // seconds.
    std::optional<Fraction> fraction() {
        if (!isDigit(peek())) return std::nullopt;
        Fraction f;
        int count = 0;
        for (; isDigit(peek()); ++at_, ++count) {
            const int digit = text_[at_] - '0';
            if (count < kHundredthsDigits) f.hundredths = f.hundredths * 10 + digit;
            if (count == kHundredthsDigits && digit >= 5) ++f.hundredths;
            if (count < kNanosecondDigits) f.nanoseconds = f.nanoseconds * 10 + digit;
            if (count == kNanosecondDigits && digit >= 5) ++f.nanoseconds;
        }
        for (int k = count; k < kHundredthsDigits; ++k)
            f.hundredths *= 10;
        for (int k = count; k < kNanosecondDigits; ++k)
            f.nanoseconds *= 10;
        return f;
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

// A whole time in seconds and a fraction (which may round up to a whole second), before the range
// check: the time a text gives, to the hundredth and to the nanosecond.
struct Instant {
    int64_t seconds = 0;
    Fraction fraction;
};

struct Parsed {
    double hundredths = 0; // the time to the hundredth
    PreciseTime precise;
};

// The time `t`, or minus it; nothing outside the years 0000 to 9999.
std::optional<Parsed> finish(const Instant& t, bool negative = false) {
    const int64_t seconds = t.seconds + t.fraction.hundredths / 100;
    const int hundredths = t.fraction.hundredths % 100;
    if (seconds < kEarliestSecond || seconds > kLatestSecond) return std::nullopt;
    Parsed p;
    p.hundredths =
        negative ? -joinHundredths(seconds, hundredths) : joinHundredths(seconds, hundredths);
    int64_t whole = t.seconds + t.fraction.nanoseconds / kNsPerSecond;
    int64_t ns = t.fraction.nanoseconds % kNsPerSecond;
    if (negative && ns > 0) {
        whole += 1;
        ns = kNsPerSecond - ns;
    }
    p.precise = {negative ? -whole : whole, static_cast<int32_t>(ns)};
    return p;
}

// "-1045226096.78": an optional minus, digits and an optional fraction, nothing else.
std::optional<Parsed> parseEpoch(std::string_view text) {
    Cursor c(text);
    const bool negative = c.take('-');
    if (!isDigit(c.peek())) return std::nullopt;
    Instant t;
    while (isDigit(c.peek())) {
        t.seconds = t.seconds * 10 + *c.digits(1);
        if (t.seconds > kLatestSecond) return std::nullopt;
    }
    if (c.take('.')) {
        const auto fraction = c.fraction();
        if (!fraction) return std::nullopt;
        t.fraction = *fraction;
    }
    if (!c.done() || (negative && t.seconds > -kEarliestSecond)) return std::nullopt;
    return finish(t, negative);
}

// "Z", "UTC" or an offset from UTC ("+09:00", "-0500", "+09") in seconds; nothing for no zone.
std::optional<int64_t> parseZone(Cursor& c, bool* bad) {
    if (c.takeEither('Z', 'z') || c.takeWord("UTC")) return 0;
    const bool east = c.peek() == '+';
    if (!c.takeEither('+', '-')) return std::nullopt;
    const auto hours = c.digits(2);
    std::optional<int> minutes = 0;
    if (c.take(':') || isDigit(c.peek())) minutes = c.digits(2);
    if (!hours || !minutes || *hours > kMaxHour || *minutes > kMaxMinute) {
        *bad = true;
        return std::nullopt;
    }
    const int64_t offset = *hours * kSecondsPerHour + *minutes * kSecondsPerMinute;
    return east ? offset : -offset;
}

// The time of day after the date: "12:34", "12:34:56.78", "1234", "123456,5" and a zone.
bool parseClock(Cursor& c, Instant* t) {
    const auto hour = c.digits(2);
    const bool extended = c.take(':');
    const auto minute = c.digits(2);
    if (!hour || !minute || *hour > kMaxHour || *minute > kMaxMinute) return false;
    int second = 0;
    if (extended ? c.take(':') : isDigit(c.peek())) {
        const auto s = c.digits(2);
        if (!s || *s > kMaxSecond) return false;
        second = *s;
        if (c.takeEither('.', ',')) {
            const auto fraction = c.fraction();
            if (!fraction) return false;
            t->fraction = *fraction;
        }
    }
    c.takeBlanks();
    bool badZone = false;
    const int64_t offset = parseZone(c, &badZone).value_or(0);
    t->seconds += *hour * kSecondsPerHour + *minute * kSecondsPerMinute + second - offset;
    return !badZone;
}

// "2003-02-14" or "20030214", then optionally a separator and the time of day.
std::optional<Parsed> parseIso(std::string_view text) {
    Cursor c(text);
    const auto year = c.digits(4);
    const bool extended = c.take('-');
    const auto month = c.digits(2);
    if (!year || !month || (extended && !c.take('-'))) return std::nullopt;
    const auto day = c.digits(2);
    if (!day) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{unsigned(*month)},
                                           std::chrono::day{unsigned(*day)}};
    if (!date.ok()) return std::nullopt;
    Instant t{daysToEpochSeconds(*year, unsigned(*month), unsigned(*day)), {}};
    if (!c.done()) {
        if (!(c.takeEither('T', 't') || c.takeBlanks()) || !parseClock(c, &t)) return std::nullopt;
    }
    if (!c.done()) return std::nullopt;
    return finish(t);
}

std::optional<Parsed> parseAny(const std::string& text) {
    const std::string_view t = trimmed(text);
    if (const auto parsed = parseEpoch(t)) return parsed;
    return parseIso(t);
}

} // namespace

bool withinTimeRange(double seconds) {
    return seconds >= double(kEarliestSecond) && seconds < double(kLatestSecond + 1);
}

const char* const kTimeForms =
    "an ISO 8601 time such as 2003-02-14T12:34:56.78Z, 2003-02-14 12:34:56+09:00, "
    "20030214T123456Z, 2003-02-14T12:34 or 2003-02-14 (UTC unless a zone is given), or seconds "
    "since 1970 such as 1045226096.78";

std::optional<double> parseTime(const std::string& text) {
    const std::optional<Parsed> parsed = parseAny(text);
    if (!parsed) return std::nullopt;
    return parsed->hundredths;
}

std::optional<PreciseTime> parsePreciseTime(const std::string& text) {
    const std::optional<Parsed> parsed = parseAny(text);
    if (!parsed) return std::nullopt;
    return parsed->precise;
}

std::string timeTextError(const std::string& text) {
    const std::string what =
        trimmed(text).empty() ? std::string("an empty text") : "'" + text + "'";
    return what + " is not a time; give " + kTimeForms + ".";
}

std::optional<StretchStart> parseStretchStart(const std::string& text) {
    std::string_view t = trimmed(text);
    const bool offset = !t.empty() && t.front() == '+';
    if (offset) t.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    const bool number =
        !t.empty() && (isDigit(t.front()) || t.front() == '.' || (!offset && t.front() == '-'));
    if (number && ec == std::errc() && end == t.data() + t.size() && std::isfinite(value))
        return StretchStart{offset ? StretchStart::Kind::Offset : StretchStart::Kind::Number,
                            value};
    if (offset) return std::nullopt;
    if (const auto time = parseIso(t))
        return StretchStart{StretchStart::Kind::Time, time->hundredths};
    return std::nullopt;
}

} // namespace haru
