// Start times in and out of the bext chunk.
#include "recordings/bext_time.h"

#include "recordings/time_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace haru {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr const char* kDescriptionPrefix = "HaruII start time ";
constexpr const char* kOriginator = "haru";

// Copies text into a fixed field that need not end in a NUL.
template <size_t N> void putField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}
template <size_t N> std::string getField(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

} // namespace

bool setBextStartTime(SNDFILE* file, double startTime, int sampleRate) {
    SF_BROADCAST_INFO info{};
    const Hundredths t = splitHundredths(startTime);
    const int64_t day = t.seconds >= 0 ? t.seconds / kSecondsPerDay
                                       : -((-t.seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    const int64_t secondOfDay = t.seconds - day * kSecondsPerDay;
    const std::string iso = formatIsoUtc(startTime); // "YYYY-MM-DDTHH:MM:SS.ccZ"
    putField(info.description, kDescriptionPrefix + iso);
    putField(info.originator, kOriginator);
    putField(info.origination_date, iso.substr(0, 10));
    putField(info.origination_time, iso.substr(11, 8));
    const uint64_t reference = static_cast<uint64_t>(std::llround(
        (secondOfDay * 100 + t.hundredths) * static_cast<long double>(sampleRate) / 100));
    info.time_reference_low = static_cast<uint32_t>(reference);
    info.time_reference_high = static_cast<uint32_t>(reference >> 32);
    info.version = 1;
    return sf_command(file, SFC_SET_BROADCAST_INFO, &info, sizeof info) == SF_TRUE;
}

std::optional<double> readBextStartTime(SNDFILE* file, int sampleRate) {
    SF_BROADCAST_INFO info{};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &info, sizeof info) != SF_TRUE)
        return std::nullopt;
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const std::string date = getField(info.origination_date);
    if (std::sscanf(date.c_str(), "%d-%u-%u", &year, &month, &day) != 3 &&
        std::sscanf(date.c_str(), "%d:%u:%u", &year, &month, &day) != 3)
        return std::nullopt;
    const int64_t midnight = daysToEpochSeconds(year, month, day);
    const uint64_t reference = (uint64_t{info.time_reference_high} << 32) | info.time_reference_low;
    double start = 0;
    if (reference != 0 && sampleRate > 0) {
        start = static_cast<double>(midnight + static_cast<long double>(reference) / sampleRate);
    } else {
        const std::string time = getField(info.origination_time);
        if (std::sscanf(time.c_str(), "%u%*[-:]%u%*[-:]%u", &hour, &minute, &second) != 3)
            return std::nullopt;
        start = static_cast<double>(midnight + hour * 3600 + minute * 60 + second);
    }
    // The exact time this tool wrote, when it agrees with the fields beside it.
    const std::string description = getField(info.description);
    if (description.rfind(kDescriptionPrefix, 0) == 0)
        if (const auto exact = parseTime(description.substr(std::strlen(kDescriptionPrefix))))
            if (std::fabs(*exact - start) < 1.0) return *exact;
    return joinHundredths(splitHundredths(start).seconds, splitHundredths(start).hundredths);
}

} // namespace haru
