// The comments of FLAC and Ogg Vorbis streams (NAME=value, names in any case), which hold what
// programs write about a recording: haru's DATE, COMMENT and TIME_REFERENCE, ffmpeg's date,
// creation_time and time_reference. libsndfile hands over only a few of them, so they are read
// here with the codecs' own libraries.
#pragma once

#include "recordings/byte_source.h"

#include <string>
#include <utility>
#include <vector>

namespace haru {

using VorbisComments = std::vector<std::pair<std::string, std::string>>;

// The comments of a stream libsndfile found to be of `format` (major format and subtype): a FLAC
// stream, or an Ogg stream of FLAC or Vorbis. Empty for other formats and for streams whose
// comments cannot be read.
VorbisComments readVorbisComments(ByteSource& source, int format);

// The value of the first comment named `name` (in any case), or nothing.
const std::string* commentValue(const VorbisComments& comments, const char* name);

} // namespace haru
