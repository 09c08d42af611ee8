// Files opened for reading through libsndfile, after the checks every recording passes
// (recordings/recording_file.h).
#pragma once

#include <sndfile.h>
#include <string>

namespace haru {

// The file opened through libsndfile, or null: with *checkError set when the file itself cannot
// be read as a recording (missing, not a regular file, empty), else empty, libsndfile's
// sf_error(nullptr) then saying why it refused it.
SNDFILE* openSndfile(const std::string& path, SF_INFO* info, std::string* checkError);

} // namespace haru
