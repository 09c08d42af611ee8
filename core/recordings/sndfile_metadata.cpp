#include "recordings/sndfile_metadata.h"

#include "recordings/bext_time.h"
#include "recordings/time_text.h"

#include <cmath>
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

namespace {

// The exact start time of a metadata text in place of `fields`' own when the two agree to within a
// second, as this tool writes them (the text to the hundredth, the fields in samples).
double preferExact(double fromFields, const std::optional<double>& exact) {
    if (exact && std::fabs(*exact - fromFields) < 1.0) return *exact;
    return fromFields;
}

// Midnight UTC of the day a date text begins with ("2021-06-20", "2021-06-20T12:34:56Z").
std::optional<double> dayOf(const std::string* text) {
    if (text == nullptr || text->size() < 10) return std::nullopt;
    return parseTime(text->substr(0, 10));
}

// A whole number of samples.
std::optional<uint64_t> samplesOf(const std::string* text) {
    if (text == nullptr || text->empty() || text->size() > 19 ||
        text->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(*text);
}

// A time of day alone, "12:34:56" or "12:34:56.5", as seconds after midnight.
std::optional<double> timeOfDay(const std::string* text) {
    if (text == nullptr || text->find_first_of("-Tt") != std::string::npos) return std::nullopt;
    return parseTime("1970-01-01T" + *text + "Z");
}

// The start time that Vorbis comments give, from samples or from date texts; see
// metadataFromFields.
std::optional<double> vorbisStartTime(const VorbisComments& comments, int sampleRate,
                                      const std::optional<double>& exact) {
    const std::string* date = commentValue(comments, "DATE");
    const std::string* created = commentValue(comments, "CREATION_TIME");
    const std::string* originated = commentValue(comments, "ORIGINATION_DATE");
    std::optional<double> day = dayOf(date);
    if (!day) day = dayOf(created);
    if (!day) day = dayOf(originated);
    const std::optional<uint64_t> reference = samplesOf(commentValue(comments, "TIME_REFERENCE"));
    if (reference && day && sampleRate > 0) {
        const double start =
            static_cast<double>(*day + static_cast<long double>(*reference) / sampleRate);
        if (withinTimeRange(start)) return preferExact(start, exact);
    }
    if (exact) return exact;
    for (const std::string* text : {date, created})
        if (text)
            if (const auto start = startTimeOfDate(text->c_str())) return start;
    // ffmpeg names a bext chunk's origination time creation_time: a time of day alone.
    for (const auto& [clock, on] : {std::pair{created, dayOf(date)},
                                    std::pair{commentValue(comments, "ORIGINATION_TIME"), day}})
        if (const auto seconds = timeOfDay(clock); seconds && on) return *on + *seconds;
    return std::nullopt;
}

} // namespace

Metadata metadataFromFields(const MetadataFields& fields, int sampleRate) {
    const std::string* vorbisComment = commentValue(fields.vorbis, "COMMENT");
    if (!vorbisComment) vorbisComment = commentValue(fields.vorbis, "DESCRIPTION");
    const char* comment = vorbisComment ? vorbisComment->c_str() : fields.comment;
    Metadata metadata = parseMetadataText(comment ? comment : "");
    const std::optional<double> exact = metadata.startTime;
    if (fields.bext) {
        const Metadata described = parseMetadataText(bextDescription(*fields.bext));
        if (const auto start = bextStartTime(*fields.bext, sampleRate)) metadata.startTime = start;
        if (!metadata.position) metadata.position = described.position;
    }
    if (!fields.bext || !metadata.startTime)
        if (const auto start = vorbisStartTime(fields.vorbis, sampleRate, exact))
            metadata.startTime = start;
    if (!metadata.startTime) metadata.startTime = startTimeOfDate(fields.date);
    return metadata;
}

VorbisComments vorbisCommentsFor(const Metadata& metadata, int sampleRate) {
    VorbisComments comments;
    if (metadata.startTime) {
        comments.emplace_back("DATE", formatIsoUtc(*metadata.startTime));
        comments.emplace_back("TIME_REFERENCE", std::to_string(samplesSinceMidnight(
                                                    *metadata.startTime, sampleRate)));
    }
    if (const std::string text = metadataText(metadata); !text.empty())
        comments.emplace_back("COMMENT", text);
    return comments;
}

Metadata readMetadata(SNDFILE* file, const SF_INFO& info, ByteSource& source) {
    SF_BROADCAST_INFO bext{};
    MetadataFields fields;
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE)
        fields.bext = &bext;
    fields.comment = sf_get_string(file, SF_STR_COMMENT);
    fields.date = sf_get_string(file, SF_STR_DATE);
    fields.vorbis = readVorbisComments(source, info.format);
    return metadataFromFields(fields, info.samplerate);
}

} // namespace haru
