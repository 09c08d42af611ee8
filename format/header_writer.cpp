// Creating a HaruII file: the 256-byte BIR header, written field by field.
#include "haru.h"
#include "layout.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr char kZeros[haru::kBirGap3Length] = {};

bool writeExactly(int fd, const void* src, size_t size) {
    const auto* p = static_cast<const char*>(src);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The start time in whole seconds and hundredths, rounded to the nearest hundredth with the carry
// going into the seconds; false when the header's date cannot carry it.
bool splitStartTime(double startTime, int32_t* seconds, int* hundredths) {
    if (!std::isfinite(startTime) || startTime < -1.0 || startTime > double{INT32_MAX} + 1.0)
        return false;
    const long long total = std::llround(static_cast<long double>(startTime) * 100.0L);
    if (total < 0 || total / 100 > INT32_MAX) return false;
    *seconds = static_cast<int32_t>(total / 100);
    *hundredths = static_cast<int>(total % 100);
    return true;
}

// The 42-byte date area: the first 20 characters of one text and the first 22 of another, both
// of "year day:hh:mm:ss:cc" with further zeros; NUL bytes fill what the second leaves.
void formatDateArea(int32_t seconds, int hundredths, char area[haru::kBirDateLength]) {
    const time_t whole = seconds;
    struct tm tm {};
    ::gmtime_r(&whole, &tm);
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%d %03d:%02d:%02d:%02d:%02d0  ", tm.tm_year, tm.tm_yday + 1,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, hundredths);
    std::snprintf(b, sizeof b, "%d %03d:%02d:%02d:%02d:%02d00\n", tm.tm_year, tm.tm_yday + 1,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, hundredths);
    std::memset(area, 0, haru::kBirDateLength);
    std::memcpy(area, a, std::min(std::strlen(a), haru::kDateTextALength));
    std::memcpy(area + haru::kDateTextALength, b, std::min(std::strlen(b), haru::kDateTextBLength));
}

} // namespace

const char* haruOpenForWrite(SOUNDFILE* sf) {
    sf->swapBytes = 1;
    sf->unsignedSamples = 1;
    sf->sampleSize = 2;

    // Refuse what the header's fields cannot carry before anything is written.
    int32_t seconds = 0;
    int hundredths = 0;
    const double rate = sf->sampleRate + 0.5;
    if (!splitStartTime(sf->startTime, &seconds, &hundredths) || sf->nChannels == 0 ||
        sf->nChannels > haru::kMaxField || !std::isfinite(rate) || rate < 1.0 ||
        rate >= haru::kMaxField + 1.0)
        return STR_OUT_OF_RANGE;

    char area[haru::kBirDateLength];
    formatDateArea(seconds, hundredths, area);
    unsigned short channels = static_cast<unsigned short>(sf->nChannels);
    unsigned short rateField = static_cast<unsigned short>(rate);
    unsigned short sampleType = haru::kSampleTypeShort;

    const int fd = sf->fd;
    if (!writeExactly(fd, haru::kMagic, haru::kMagicLength) ||
        !writeExactly(fd, kZeros, haru::kBirGap1Length) ||
        !writeExactly(fd, kZeros, haru::kBirGap2Length) ||
        !writeExactly(fd, area, haru::kBirDateLength) ||
        !writeExactly(fd, kZeros, haru::kBirGap3Length) ||
        !sf->swapWriteShort(&channels, sf->scratch, 1) ||
        !sf->swapWriteShort(&rateField, sf->scratch, 1) ||
        !sf->swapWriteShort(&sampleType, sf->scratch, 1) ||
        !writeExactly(fd, kZeros, haru::kBirGap4Length))
        return STR_CANT_WRITE;
    return nullptr;
}
