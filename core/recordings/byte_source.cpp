// Files as byte sources, and descriptors for the host's modules.
#include "recordings/byte_source.h"

#include "base/system_text.h"
#include "recordings/recording_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace haru {

namespace {

// Bytes copied at a time into a memory file.
constexpr size_t kCopyBytes = 1 << 20;

} // namespace

FileBytes::~FileBytes() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t FileBytes::readAt(uint64_t offset, void* buffer, size_t n, std::string* error) {
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) {
            *error = systemText("Cannot read the file");
            return -1;
        }
    }
}

std::optional<uint64_t> FileBytes::size(std::string* error) {
    struct stat s {};
    if (::fstat(fd_, &s) != 0) {
        *error = systemText("Cannot read the file");
        return std::nullopt;
    }
    return static_cast<uint64_t>(s.st_size);
}

std::unique_ptr<FileBytes> openFileBytes(const std::string& path, std::string* error,
                                         int* systemError) {
    uint64_t size = 0;
    const int fd = openRecordingFile(path, &size, error, systemError);
    if (fd < 0) return nullptr;
    return std::make_unique<FileBytes>(fd, path);
}

int descriptorOf(ByteSource& source, std::optional<uint64_t> limit, std::string* error) {
    if (source.descriptor() >= 0) {
        const int fd = ::fcntl(source.descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) *error = systemText("Cannot read the file");
        return fd;
    }
    const int fd = ::memfd_create("haru-recording", MFD_CLOEXEC);
    if (fd < 0) {
        *error = systemText("Cannot make a memory file for the recording");
        return -1;
    }
    std::vector<char> buffer(kCopyBytes);
    for (uint64_t offset = 0; !limit || offset < *limit;) {
        const size_t want =
            limit ? static_cast<size_t>(std::min<uint64_t>(*limit - offset, kCopyBytes))
                  : kCopyBytes;
        const int64_t got = source.readAt(offset, buffer.data(), want, error);
        if (got < 0) {
            ::close(fd);
            return -1;
        }
        if (got == 0) break;
        for (int64_t written = 0; written < got;) {
            const ssize_t n =
                ::write(fd, buffer.data() + written, static_cast<size_t>(got - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *error = systemText("Cannot make a memory file for the recording");
                ::close(fd);
                return -1;
            }
            written += n;
        }
        offset += static_cast<uint64_t>(got);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

} // namespace haru
