// Start times in and out of the bext chunk's fields.
#include "recordings/bext_time.h"

#include "recordings/metadata.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace haru {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr const char* kOriginator = "haru";
// Version 2 of the chunk holds loudness fields; this value marks one as not used.
constexpr short kBextVersion = 2;
constexpr int16_t kLoudnessNotUsed = 0x7FFF;

// Copies text into a fixed field that need not end in a NUL.
template <size_t N> void putField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}
template <size_t N> std::string getField(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

} // namespace

uint64_t samplesSinceMidnight(double startTime, int sampleRate) {
    const Hundredths t = splitHundredths(startTime);
    const int64_t day = t.seconds >= 0 ? t.seconds / kSecondsPerDay
                                       : -((-t.seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    const int64_t secondOfDay = t.seconds - day * kSecondsPerDay;
    return static_cast<uint64_t>(std::llround((secondOfDay * 100 + t.hundredths) *
                                              static_cast<long double>(sampleRate) / 100));
}

SF_BROADCAST_INFO bextFor(double startTime, int sampleRate, const std::string& description) {
    SF_BROADCAST_INFO info{};
    const std::string iso = formatIsoUtc(startTime); // "YYYY-MM-DDTHH:MM:SS.ccZ"
    putField(info.description, description);
    putField(info.originator, kOriginator);
    putField(info.origination_date, iso.substr(0, 10));
    putField(info.origination_time, iso.substr(11, 8));
    const uint64_t reference = samplesSinceMidnight(startTime, sampleRate);
    info.time_reference_low = static_cast<uint32_t>(reference);
    info.time_reference_high = static_cast<uint32_t>(reference >> 32);
    // libsndfile writes version 2 whatever it is given: the loudness fields that version adds say
    // that they are not used, rather than 0 LUFS.
    info.version = kBextVersion;
    info.loudness_value = info.loudness_range = info.max_true_peak_level =
        info.max_momentary_loudness = info.max_shortterm_loudness = kLoudnessNotUsed;
    return info;
}

std::string bextDescription(const SF_BROADCAST_INFO& info) {
    return getField(info.description);
}

std::optional<double> bextStartTime(const SF_BROADCAST_INFO& info, int sampleRate) {
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const std::string date = getField(info.origination_date);
    if (std::sscanf(date.c_str(), "%d-%u-%u", &year, &month, &day) != 3 &&
        std::sscanf(date.c_str(), "%d:%u:%u", &year, &month, &day) != 3)
        return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month},
                                          std::chrono::day{day}};
    if (year < 0 || year > 9999 || !ymd.ok()) return std::nullopt;
    const int64_t midnight = daysToEpochSeconds(year, month, day);
    const uint64_t reference = (uint64_t{info.time_reference_high} << 32) | info.time_reference_low;
    long double start = 0;
    if (reference != 0 && sampleRate > 0) {
        start = midnight + static_cast<long double>(reference) / sampleRate;
    } else {
        const std::string time = getField(info.origination_time);
        if (std::sscanf(time.c_str(), "%u%*[-:]%u%*[-:]%u", &hour, &minute, &second) != 3 ||
            hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        start = midnight + hour * 3600 + minute * 60 + second;
    }
    if (!withinTimeRange(static_cast<double>(start))) return std::nullopt;
    // The exact time this tool wrote, when it agrees with the fields beside it; else the fields'
    // own, to the sample.
    if (const auto exact = parseMetadataText(bextDescription(info)).startTime)
        if (std::fabs(*exact - start) < 1.0) return *exact;
    return static_cast<double>(start);
}

} // namespace haru
