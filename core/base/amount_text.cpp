// Formatting lengths of time and rates.
#include "base/amount_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace haru {

std::string formatDuration(double seconds) {
    const bool negative = seconds < 0;
    // Rounding to whole hundredths comes before the choice of form and the split into fields, so a
    // carry reaches every field: 59.996 becomes 6000 and reads "00:01:00.00", never "60.00 s".
    const long long hundredths = std::llround(std::fabs(seconds) * 100);
    // A value that rounds to zero loses its sign: -0.004 reads "0.00 s".
    const char* sign = negative && hundredths > 0 ? "-" : "";
    char text[64];
    if (hundredths < 60 * 100) {
        std::snprintf(text, sizeof text, "%s%lld.%02lld s", sign, hundredths / 100,
                      hundredths % 100);
        return text;
    }
    // 90061.5 s gives s = 90061, so 1 day and 01:01:01, with 50 hundredths left.
    const long long s = hundredths / 100, days = s / 86400;
    const int hours = static_cast<int>(s / 3600 % 24), minutes = static_cast<int>(s / 60 % 60),
              secs = static_cast<int>(s % 60);
    if (days > 0)
        std::snprintf(text, sizeof text, "%s%lld d %02d:%02d:%02d.%02lld", sign, days, hours,
                      minutes, secs, hundredths % 100);
    else
        std::snprintf(text, sizeof text, "%s%02d:%02d:%02d.%02lld", sign, hours, minutes, secs,
                      hundredths % 100);
    return text;
}

std::string formatRate(double rate) {
    char text[64];
    // to_chars writes no terminating zero, so the string is built up to the returned end.
    const auto end = std::to_chars(text, text + sizeof text, rate).ptr;
    return std::string(text, end) + " Hz";
}

std::string formatRateAndChannels(double rate, unsigned channels) {
    return formatRate(rate) + ", " + std::to_string(channels) +
           (channels == 1 ? " channel" : " channels");
}

} // namespace haru
