// Metadata in the files libsndfile writes and reads. Which format keeps what through a write and
// a read (libsndfile 1.2):
//
//   WAV, RF64        bext chunk, and LIST/INFO date and comment strings
//   FLAC, Ogg        Vorbis comments DATE, COMMENT and TIME_REFERENCE
//   CAF              date and comment strings
//   AIFF             the comment string only (its date string is not written)
//   anything else    nothing (AU, raw, W64, VOC, ...)
//
// The start time goes into every place a format keeps: the bext chunk, the date string (as ISO
// 8601 UTC to the hundredth) and the comment (the metadata text of recordings/metadata.h, which
// also carries the position).
#pragma once

#include "recordings/byte_source.h"
#include "recordings/metadata.h"
#include "recordings/vorbis_comments.h"

#include <sndfile.h>
#include <string>

namespace haru {

struct MetadataSupport {
    bool bext = false;    // a bext chunk
    bool date = false;    // a date string that survives
    bool comment = false; // a comment string that survives
    bool startTime() const { return bext || date || comment; }
    bool position() const { return comment; }
};
MetadataSupport metadataSupport(int majorFormat);

// Writes the metadata into a file opened for writing, before any sample is written.
bool writeMetadata(SNDFILE* file, int majorFormat, int sampleRate, const Metadata& metadata,
                   std::string* error);
// The Vorbis comments of a FLAC or Ogg output: DATE (ISO 8601 UTC to the hundredth), TIME_REFERENCE
// (samples since midnight of DATE's day, as a bext chunk counts them) and COMMENT (the metadata
// text), those the metadata has.
VorbisComments vorbisCommentsFor(const Metadata& metadata, int sampleRate);

// What a file opened for reading carries; FLAC and Ogg Vorbis comments are read from `source`,
// which holds the file's bytes. See metadataFromFields.
Metadata readMetadata(SNDFILE* file, const SF_INFO& info, ByteSource& source);

// What a file says about itself, separated from the library calls so that it can be tried on any
// bytes.
struct MetadataFields {
    const SF_BROADCAST_INFO* bext = nullptr; // a WAV's bext chunk, when it has one
    const char* comment = nullptr;           // libsndfile's comment string
    const char* date = nullptr;              // libsndfile's date string
    VorbisComments vorbis;                   // a FLAC or Ogg stream's comments
};
// The start time comes from, in this order:
// - the bext chunk's time reference (samples since midnight of its origination date) or its
//   origination time, the description's exact start item taking its place when the two agree to
//   within a second;
// - a Vorbis comment TIME_REFERENCE (samples since midnight UTC) on the day of DATE,
//   CREATION_TIME or ORIGINATION_DATE, as haru and ffmpeg write it, the comment's exact start
//   item likewise taking its place;
// - the start item of the comment (COMMENT or DESCRIPTION in Vorbis comments);
// - a date string with a time of day (DATE, then CREATION_TIME, of which a time of day alone
//   counts on DATE's day): a year or a date alone says when a recording was made, not when its
//   first sample was.
// Times from samples keep their precision; the others are read to the hundredth. The position
// comes from the comment (or the bext description).
Metadata metadataFromFields(const MetadataFields& fields, int sampleRate);

} // namespace haru
