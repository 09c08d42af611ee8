// Opening a HaruII file for reading: the header variant, the date text, the BIR fields and the
// frame count.
#include "date_text.h"
#include "haru.h"
#include "layout.h"
#include "orvexa/orvexa.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace {

// Loops because read may deliver fewer bytes than asked for. A call interrupted by a signal is
// repeated; end of file or any other error before size bytes gives false, with dst possibly filled
// in part.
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
    // The tag is tried first, so the BIR magic is compared only when no tag parses.
    const bool tagVariant = parsePositionTag(header, &tagNumber, &latitude, &longitude);
    if (!tagVariant && !hasBirMagic(header)) return STR_NOT_HARU_II;

    const size_t dateOffset = tagVariant ? haru::kTagDateOffset : haru::kBirDateOffset;
    const size_t dateLength = tagVariant ? haru::kTagDateLength : haru::kBirDateLength;
    char date[haru::kMaxDateLength + 1];
    // The seek is absolute, so the descriptor's position on entry does not matter. The date is 38
    // bytes at offset 10 after a tag, or 42 bytes at offset 74 in a BIR header.
    if (::lseek(sf->fd, static_cast<off_t>(dateOffset), SEEK_SET) < 0 ||
        !readExactly(sf->fd, date, dateLength))
        return STR_UNEXPECTED_EOF;
    date[dateLength] = '\0';

    haru::DateFields d;
    int32_t seconds = 0;
    if (!haru::parseDateText(date, &d) || !haru::dateSeconds(d, &seconds)) return STR_BAD_DATE;
    // Hundredths may be negative, since the date text allows a sign there: -5 puts the start 0.05
    // s before the whole second.
    sf->startTime = static_cast<double>(static_cast<long double>(seconds) + d.hundredths * 0.01L);

    unsigned short channels = haru::kTagChannels, sampleType = haru::kTagSampleType;
    unsigned short rate =
        longitude <= haru::kTagWestLongitude ? haru::kTagRateWest : haru::kTagRateElsewhere;
    if (!tagVariant) {
        // The date read ended at byte 116, so skipping 106 bytes lands on 222, where channels,
        // rate and sample type follow in that order.
        if (::lseek(sf->fd, haru::kBirGap3Length, SEEK_CUR) < 0 ||
            !sf->swapReadShort(&channels, 1) || !sf->swapReadShort(&rate, 1) ||
            !sf->swapReadShort(&sampleType, 1))
            return STR_UNEXPECTED_EOF;
        if (sampleType != haru::kSampleTypeByte && sampleType != haru::kSampleTypeShort)
            return STR_UNKNOWN_SAMPLETYPE;
        // The frame count below divides by the channel count, so zero has to be refused first.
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
    // Without this check the unsigned subtraction below would wrap for a file shorter than its
    // header. For 1256 bytes with 2 channels of 2-byte samples, 1000 / 2 / 2 gives 250 frames; an
    // incomplete last frame is dropped by the division.
    if (size < haru::kHeaderSize) return STR_UNEXPECTED_EOF;
    const uint64_t frames =
        (size - haru::kHeaderSize) / sf->nChannels /
        static_cast<uint64_t>(sf->sampleSize < 0 ? -sf->sampleSize : sf->sampleSize);
    if (frames > UINT32_MAX) return STR_TOO_MANY_FRAMES;
    sf->nFrames = static_cast<uint32_t>(frames);

    sf->setStandardParams();
    return nullptr;
}
