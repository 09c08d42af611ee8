#include "recordings/sound_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace haru {

namespace {

// Why the file cannot be opened for reading, as a system error number, or 0 when it can. Without
// blocking: a named pipe would otherwise wait here for a writer.
int openingError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat info {};
    const bool directory = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(fd);
    return directory ? EISDIR : 0;
}

} // namespace

SoundFilePtr openSoundFile(const std::string& path, std::string* error) {
    return SoundFilePtr(sfOpen(path, error), sfDiscard);
}

SoundFilePtr openSoundFile(const std::string& path, std::string* error, int* systemError) {
    SoundFilePtr file = openSoundFile(path, error);
    *systemError = file ? 0 : openingError(path);
    return file;
}

SoundFilePtr openSoundSource(SfByteSource source, const std::string& name, std::string* error) {
    return SoundFilePtr(sfOpenSource(std::move(source), name, error), sfDiscard);
}

} // namespace haru
