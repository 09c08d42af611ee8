// Files as byte sources, and descriptors for the host's modules.
#include "recordings/byte_source.h"

#include "recordings/recording_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace haru {

FileBytes::~FileBytes() {
    if (fd_ >= 0) ::close(fd_);
}

// Reads by offset without moving the descriptor's file position, so calls do not depend on each
// other's order. A read may return fewer than n bytes, and the caller has to ask again for the
// rest.
int64_t FileBytes::readAt(uint64_t offset, void* buffer, size_t n, std::string* error) {
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
        if (got >= 0) return got;
        // A signal that interrupts the read before any byte arrives is no failure: the same read
        // is tried again.
        if (errno != EINTR) {
            *error = std::strerror(errno);
            return -1;
        }
    }
}

std::optional<uint64_t> FileBytes::size(std::string* error) {
    struct stat s {};
    if (::fstat(fd_, &s) != 0) {
        *error = std::strerror(errno);
        return std::nullopt;
    }
    return static_cast<uint64_t>(s.st_size);
}

std::unique_ptr<FileBytes> openFileBytes(const std::string& path, std::string* error,
                                         int* systemError) {
    uint64_t size = 0;
    const int fd = openRecordingFile(path, &size, error, systemError);
    if (fd < 0) return nullptr;
    // From here the returned object owns the descriptor. The size found while opening is dropped,
    // as size() asks the system each time.
    return std::make_unique<FileBytes>(fd, path);
}

} // namespace haru
