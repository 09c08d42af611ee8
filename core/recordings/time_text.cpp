// UTC time texts: formatting to the hundredth and reading ISO 8601 or seconds since 1970.
#include "recordings/time_text.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>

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

std::string format(double seconds, const char* pattern) {
    const Civil c = civilOf(seconds);
    char text[64];
    std::snprintf(text, sizeof text, pattern, c.year, c.month, c.day, c.hour, c.minute, c.second,
                  c.hundredths);
    return text;
}

} // namespace

Hundredths splitHundredths(double seconds) {
    const long long total = std::llround(static_cast<long double>(seconds) * 100.0L);
    long long whole = total / 100, rest = total % 100;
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

std::string formatIsoUtc(double seconds) {
    return format(seconds, "%04d-%02u-%02uT%02u:%02u:%02u.%02uZ");
}

std::string formatEpoch(double seconds) {
    const Hundredths h = splitHundredths(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02d", static_cast<long long>(h.seconds), h.hundredths);
    return text;
}

int64_t daysToEpochSeconds(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    const sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return duration_cast<std::chrono::seconds>(d.time_since_epoch()).count();
}

std::optional<double> parseTime(const std::string& text) {
    static const std::regex iso(
        R"((\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,2}))?(?: ?(?:Z|UTC))?)");
    static const std::regex epoch(R"((-?\d+)(?:\.(\d{1,2}))?)");
    std::smatch m;
    auto hundredthsOf = [](const std::ssub_match& s) {
        if (!s.matched) return 0;
        const int v = std::stoi(s.str());
        return s.length() == 1 ? v * 10 : v;
    };
    if (std::regex_match(text, m, iso)) {
        const int year = std::stoi(m[1].str());
        const unsigned month = std::stoul(m[2].str()), day = std::stoul(m[3].str());
        const unsigned hour = std::stoul(m[4].str()), minute = std::stoul(m[5].str()),
                       second = std::stoul(m[6].str());
        using namespace std::chrono;
        const year_month_day ymd{std::chrono::year{year}, std::chrono::month{month},
                                 std::chrono::day{day}};
        if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
        const int64_t s = daysToEpochSeconds(year, month, day) + hour * 3600 + minute * 60 + second;
        return joinHundredths(s, hundredthsOf(m[7]));
    }
    if (std::regex_match(text, m, epoch)) {
        try {
            // "-0.5" is half a second before 1970, not after.
            const std::string digits = m[1].str();
            const bool negative = digits.front() == '-';
            const long long s = std::stoll(negative ? digits.substr(1) : digits);
            const int h = hundredthsOf(m[2]);
            return negative ? -joinHundredths(s, h) : joinHundredths(s, h);
        } catch (const std::out_of_range&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace haru
