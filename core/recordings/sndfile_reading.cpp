/*
 * Checks and opens the path itself, then hands the descriptor to libsndfile, which from then on
 * closes it along with the file.
 */
#include "recordings/sndfile_reading.h"
#include "recordings/recording_file.h"

namespace haru {

SNDFILE* openSndfile(const std::string& path, SF_INFO* info, std::string* checkError) {
    checkError->clear();
    uint64_t size = 0;
    const int fd = openRecordingFile(path, &size, checkError);
    if (fd < 0) return nullptr;
    *info = {};
    return sf_open_fd(fd, SFM_READ, info, SF_TRUE); // closes the descriptor on failure too
}

} // namespace haru
