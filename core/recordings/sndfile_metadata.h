// Metadata in the files libsndfile writes and reads. Which format keeps what through a write and
// a read (libsndfile 1.2):
//
//   WAV, RF64        bext chunk, and LIST/INFO date and comment strings
//   FLAC, Ogg, CAF   date and comment strings (Vorbis comments DATE and COMMENT in FLAC and Ogg)
//   AIFF             the comment string only (its date string is not written)
//   anything else    nothing (AU, raw, W64, VOC, ...)
//
// The start time goes into every place a format keeps: the bext chunk, the date string (as ISO
// 8601 UTC to the hundredth) and the comment (the metadata text of recordings/metadata.h, which
// also carries the position).
#pragma once

#include "recordings/metadata.h"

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
// What a file opened for reading carries. The start time comes from the bext chunk, else from the
// comment's start item, else from a date string that holds a time of day; the position from the
// comment (or the bext description).
Metadata readMetadata(SNDFILE* file, int sampleRate);

// The metadata read from a file's bext chunk (when it has one) and strings; separated from the
// library calls so that it can be tried on any bytes.
Metadata metadataFromFields(const SF_BROADCAST_INFO* bext, int sampleRate, const char* comment,
                            const char* date);

} // namespace haru
