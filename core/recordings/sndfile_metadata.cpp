#include "recordings/sndfile_metadata.h"

#include "recordings/bext_time.h"
#include "recordings/time_text.h"

#include <cstring>

namespace haru {

namespace {

// A date string is a start time only with a time of day: a year or a date alone, or a bare
// number, says when the recording was made, not when its first sample was.
std::optional<double> startTimeOfDate(const char* date) {
    if (date == nullptr || std::strpbrk(date, "Tt:") == nullptr) return std::nullopt;
    return parseTime(date);
}

} // namespace

MetadataSupport metadataSupport(int majorFormat) {
    switch (majorFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        return {.bext = true, .date = true, .comment = true};
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_CAF:
        return {.date = true, .comment = true};
    case SF_FORMAT_AIFF:
        return {.comment = true};
    default:
        return {};
    }
}

bool writeMetadata(SNDFILE* file, int majorFormat, int sampleRate, const Metadata& metadata,
                   std::string* error) {
    const MetadataSupport support = metadataSupport(majorFormat);
    const std::string text = metadataText(metadata);
    bool ok = true;
    if (support.bext && metadata.startTime) {
        SF_BROADCAST_INFO info = bextFor(*metadata.startTime, sampleRate, text);
        ok = sf_command(file, SFC_SET_BROADCAST_INFO, &info, sizeof info) == SF_TRUE;
    }
    if (ok && support.date && metadata.startTime)
        ok = sf_set_string(file, SF_STR_DATE, formatIsoUtc(*metadata.startTime).c_str()) == 0;
    if (ok && support.comment && !text.empty())
        ok = sf_set_string(file, SF_STR_COMMENT, text.c_str()) == 0;
    if (!ok) *error = std::string("Cannot add the metadata to the output: ") + sf_strerror(file);
    return ok;
}

Metadata metadataFromFields(const SF_BROADCAST_INFO* bext, int sampleRate, const char* comment,
                            const char* date) {
    Metadata metadata = parseMetadataText(comment ? comment : "");
    if (bext) {
        const Metadata described = parseMetadataText(bextDescription(*bext));
        if (const auto start = bextStartTime(*bext, sampleRate)) metadata.startTime = start;
        if (!metadata.position) metadata.position = described.position;
    }
    if (!metadata.startTime) metadata.startTime = startTimeOfDate(date);
    return metadata;
}

Metadata readMetadata(SNDFILE* file, int sampleRate) {
    SF_BROADCAST_INFO info{};
    const bool hasBext = sf_command(file, SFC_GET_BROADCAST_INFO, &info, sizeof info) == SF_TRUE;
    return metadataFromFields(hasBext ? &info : nullptr, sampleRate,
                              sf_get_string(file, SF_STR_COMMENT),
                              sf_get_string(file, SF_STR_DATE));
}

} // namespace haru
