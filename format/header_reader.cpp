// Opening a HaruII file for reading: the header variant, the date text, the BIR fields and the
// frame count.
#include "haru.h"
#include "layout.h"
#include "orvexa/orvexa.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

struct DateFields {
    int year = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The date text comes in three shapes: "103 045:12:34:56:78", "99Y045:12:34:56:78" and
// "99 045:12:34:56:**" (no hundredths). Whatever follows the sixth field is ignored.
bool parseDate(const char* text, DateFields* d) {
    d->hundredths = 0;
    if (std::sscanf(text, "%d %d:%d:%d:%d:%2d", &d->year, &d->day, &d->hour, &d->minute, &d->second,
                    &d->hundredths) == 6)
        return true;
    if (std::sscanf(text, "%dY%d:%d:%d:%d:%2d", &d->year, &d->day, &d->hour, &d->minute, &d->second,
                    &d->hundredths) == 6)
        return true;
    char stars[3] = {};
    return std::sscanf(text, "%d %d:%d:%d:%d:%2s", &d->year, &d->day, &d->hour, &d->minute,
                       &d->second, stars) == 6 &&
           std::strcmp(stars, "**") == 0;
}

// Seconds since 1970 for the date, or false when a 32-bit start time cannot carry it.
bool startSeconds(const DateFields& d, int32_t* seconds) {
    struct tm tm {};
    // Years count from 1900; two-digit years below the pivot are in the 2000s.
    tm.tm_year = d.year < haru::kCenturyPivotYear ? d.year + 100 : d.year;
    tm.tm_mon = 0;
    tm.tm_mday = d.day; // the day of the year, normalised into month and day
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    tm.tm_isdst = 0;
    errno = 0;
    *seconds = gMktime(&tm);
    return !(*seconds == -1 && errno == EOVERFLOW);
}

bool readExactly(int fd, char* dst, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, dst + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

const char* haruOpenForRead(SOUNDFILE* sf, const char* header) {
    sf->swapBytes = 1;
    if (header == nullptr) return STR_NOT_HARU_II;

    int tagNumber = 0, latitude = 0, longitude = 0;
    const bool tagVariant = parsePositionTag(header, &tagNumber, &latitude, &longitude);
    if (!tagVariant && !hasBirMagic(header)) return STR_NOT_HARU_II;

    const size_t dateOffset = tagVariant ? haru::kTagDateOffset : haru::kBirDateOffset;
    const size_t dateLength = tagVariant ? haru::kTagDateLength : haru::kBirDateLength;
    char date[haru::kMaxDateLength + 1];
    if (::lseek(sf->fd, static_cast<off_t>(dateOffset), SEEK_SET) < 0 ||
        !readExactly(sf->fd, date, dateLength))
        return STR_UNEXPECTED_EOF;
    date[dateLength] = '\0';

    DateFields d;
    int32_t seconds = 0;
    if (!parseDate(date, &d) || !startSeconds(d, &seconds)) return STR_BAD_DATE;
    sf->startTime = static_cast<double>(static_cast<long double>(seconds) + d.hundredths * 0.01L);

    unsigned short channels = haru::kTagChannels, sampleType = haru::kTagSampleType;
    unsigned short rate =
        longitude <= haru::kTagWestLongitude ? haru::kTagRateWest : haru::kTagRateElsewhere;
    if (!tagVariant) {
        if (::lseek(sf->fd, haru::kBirGap3Length, SEEK_CUR) < 0 ||
            !sf->swapReadShort(&channels, 1) || !sf->swapReadShort(&rate, 1) ||
            !sf->swapReadShort(&sampleType, 1))
            return STR_UNEXPECTED_EOF;
        if (sampleType != haru::kSampleTypeByte && sampleType != haru::kSampleTypeShort)
            return STR_UNKNOWN_SAMPLETYPE;
        if (channels == 0) return STR_NO_CHANNELS;
        ::lseek(sf->fd, sf->dataOffset, SEEK_SET);
    }

    sf->nChannels = channels;
    sf->sampleRate = rate;
    sf->sampleSize = sampleType != haru::kSampleTypeByte ? 2 : 1;
    sf->unsignedSamples = 1;
    sf->floatSamples = 0;
    sf->dataOffset = haru::kHeaderSize;

    const uint64_t size = gFileSize(sf->fd);
    if (size < haru::kHeaderSize) return STR_UNEXPECTED_EOF;
    const uint64_t frames =
        (size - haru::kHeaderSize) / sf->nChannels /
        static_cast<uint64_t>(sf->sampleSize < 0 ? -sf->sampleSize : sf->sampleSize);
    if (frames > UINT32_MAX) return STR_TOO_MANY_FRAMES;
    sf->nFrames = static_cast<uint32_t>(frames);

    sf->setStandardParams();
    return nullptr;
}
