// UTC time texts: formatting to the hundredth, and calendar dates in seconds since 1970.
#include "recordings/time_text.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace haru {

namespace {

struct Civil {
    int year;
    unsigned month, day, hour, minute, second, hundredths;
};

Civil civilOf(double seconds) {
    const Hundredths h = splitHundredths(seconds);
    using namespace std::chrono;
    const sys_seconds t{std::chrono::seconds{h.seconds}};
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<std::chrono::seconds> clock{t - day};
    return {int(ymd.year()),
            unsigned(ymd.month()),
            unsigned(ymd.day()),
            unsigned(clock.hours().count()),
            unsigned(clock.minutes().count()),
            unsigned(clock.seconds().count()),
            unsigned(h.hundredths)};
}

// Passes all seven values whatever the pattern, so a pattern must take them in this order and may
// only leave out trailing ones, which printf ignores.
std::string format(double seconds, const char* pattern) {
    const Civil c = civilOf(seconds);
    char text[64];
    std::snprintf(text, sizeof text, pattern, c.year, c.month, c.day, c.hour, c.minute, c.second,
                  c.hundredths);
    return text;
}

} // namespace

// Rounds to whole hundredths before splitting, so that a carry reaches the seconds: 1.999 becomes
// 200 hundredths, hence 2 seconds and 0.
Hundredths splitHundredths(double seconds) {
    const long long total = std::llround(static_cast<long double>(seconds) * 100.0L);
    long long whole = total / 100, rest = total % 100;
    // Division truncates towards zero, which leaves a negative rest for times before 1970. -1.5
    // gives -1 and -50, moved here to -2 and 50 to keep hundredths in 0..99.
    if (rest < 0) {
        rest += 100;
        whole -= 1;
    }
    return {whole, static_cast<int>(rest)};
}

double joinHundredths(int64_t seconds, int hundredths) {
    return static_cast<double>(static_cast<long double>(seconds) + hundredths / 100.0L);
}

std::string formatUtc(double seconds) {
    return format(seconds, "%04d-%02u-%02u %02u:%02u:%02u.%02u UTC");
}

std::string formatUtcDate(double seconds) {
    return format(seconds, "%04d-%02u-%02u");
}

std::string formatUtcBasicDate(double seconds) {
    return format(seconds, "%04d%02u%02u");
}

std::string formatIsoUtc(double seconds) {
    return format(seconds, "%04d-%02u-%02uT%02u:%02u:%02u.%02uZ");
}

std::string formatEpoch(double seconds) {
    // Before 1970 the sign goes in front of the whole magnitude: -1.50, not -2 and 50 hundredths.
    const Hundredths h = splitHundredths(std::fabs(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02d", seconds < 0 ? "-" : "",
                  static_cast<long long>(h.seconds), h.hundredths);
    return text;
}

double PreciseTime::toSeconds() const {
    return static_cast<double>(static_cast<long double>(seconds) + nanoseconds * 1e-9L);
}

int64_t PreciseTime::toNanoseconds() const {
    constexpr int64_t kNsPerSecond = 1'000'000'000;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // The bound is lowered by the nanoseconds first, so the sum below cannot pass the maximum and
    // the test itself cannot overflow.
    if (seconds > (kMax - nanoseconds) / kNsPerSecond) return kMax;
    // The quotient is cut towards zero, to -9223372036, the lowest second whose product with
    // kNsPerSecond still fits.
    if (seconds < kMin / kNsPerSecond) return kMin;
    return seconds * kNsPerSecond + nanoseconds;
}

namespace {

// ".78", ".0005": the nanoseconds as decimals of a second, at least two of them.
std::string decimalsOf(int64_t nanoseconds) {
    char decimals[16];
    std::snprintf(decimals, sizeof decimals, ".%09lld", static_cast<long long>(nanoseconds));
    std::string fraction = decimals;
    // Three characters are the point and two digits: 500000 ns goes from ".000500000" to ".0005",
    // and 0 stops at ".00".
    while (fraction.size() > 3 && fraction.back() == '0')
        fraction.pop_back();
    return fraction;
}

} // namespace

std::string formatUtcNanoseconds(int64_t nanoseconds) {
    constexpr int64_t kNsPerSecond = 1'000'000'000;
    int64_t whole = nanoseconds / kNsPerSecond, rest = nanoseconds % kNsPerSecond;
    // Takes the seconds down for times before 1970: -1 ns becomes second -1 and 999999999 ns,
    // which prints as 23:59:59.999999999 of the day before.
    if (rest < 0) {
        rest += kNsPerSecond;
        whole -= 1;
    }
    return format(static_cast<double>(whole), "%04d-%02u-%02u %02u:%02u:%02u") + decimalsOf(rest) +
           " UTC";
}

std::string formatIsoUtcShortest(double seconds) {
    constexpr int64_t kNsPerSecond = 1'000'000'000;
    const double whole = std::floor(seconds);
    const double fraction = seconds - whole; // exact for a double
    PreciseTime time;
    // Tries two decimals first (units of 10 ms), then one more each pass, and stops at the first
    // that reads back equal. If none does, the last pass leaves the nearest nanosecond.
    for (int64_t unit = 10'000'000; unit >= 1; unit /= 10) {
        // Set anew each pass, since a coarser unit may have carried into it.
        time.seconds = static_cast<int64_t>(whole);
        int64_t nanoseconds = std::llround(fraction * 1e9 / static_cast<double>(unit)) * unit;
        // A fraction of 0.999 rounds to a full second at two decimals; the carry keeps nanoseconds
        // below 1e9.
        if (nanoseconds >= kNsPerSecond) {
            nanoseconds -= kNsPerSecond;
            time.seconds += 1;
        }
        time.nanoseconds = static_cast<int32_t>(nanoseconds);
        if (time.toSeconds() == seconds) break;
    }
    return format(static_cast<double>(time.seconds), "%04d-%02u-%02uT%02u:%02u:%02u") +
           decimalsOf(time.nanoseconds) + "Z";
}

// Does not check the date; parseIso does so before calling. 1970-01-02 gives 86400.
int64_t daysToEpochSeconds(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    const sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return duration_cast<std::chrono::seconds>(d.time_since_epoch()).count();
}

} // namespace haru
