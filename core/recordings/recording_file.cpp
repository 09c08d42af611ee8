/*
 * Opens a recording's file and refuses what cannot be read as one. The path is examined before the
 * open and the descriptor after it, and each refusal goes through one helper that closes whatever
 * was opened.
 */
#include "recordings/recording_file.h"
#include "base/system_text.h"
#include "recordings/haru_header.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace haru {

namespace {

int refuse(int fd, std::string* error, std::string text, int* systemError, int number) {
    if (fd >= 0) ::close(fd);
    *error = std::move(text);
    if (systemError) *systemError = number;
    return -1;
}

} // namespace

int openRecordingFile(const std::string& path, uint64_t* size, std::string* error,
                      int* systemError) {
    // Stays 0 for refusals that are not the system's, which pass a null pointer to refuse().
    if (systemError) *systemError = 0;
    // A socket cannot be opened at all: what the path names is looked at first.
    struct stat named {};
    // A failed stat is not reported here: the open below then fails too, or settles the matter.
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode))
        return refuse(-1, error, kNotRegularText, nullptr, 0);
    // Without O_NONBLOCK, opening a named pipe waits for a writer; a regular file ignores it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Copied at once, because later calls, such as the close in refuse(), may change errno.
        const int number = errno;
        return refuse(-1, error, systemText("Cannot open the file"), systemError, number);
    }
    // Checked again on the descriptor, as the path may have come to name something else since the
    // stat.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int number = errno;
        return refuse(fd, error, systemText("Cannot open the file"), systemError, number);
    }
    if (S_ISDIR(info.st_mode))
        return refuse(fd, error, "Cannot open the file: it is a directory.", systemError, EISDIR);
    if (!S_ISREG(info.st_mode)) return refuse(fd, error, kNotRegularText, nullptr, 0);
    if (info.st_size == 0) return refuse(fd, error, kEmptyFileText, nullptr, 0);
    // Only O_NONBLOCK is taken off, so that callers get a descriptor that blocks as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int number = errno;
        return refuse(fd, error, systemText("Cannot open the file"), systemError, number);
    }
    *size = static_cast<uint64_t>(info.st_size);
    return fd;
}

std::string cutShortHeaderText(const char* leading, size_t got, uint64_t size) {
    if (size >= kHaruHeaderSize || got == 0 || headerVariantOf(leading, got) == HeaderVariant::None)
        return {};
    return "the header is cut short: " + std::to_string(size) + " of " +
           std::to_string(kHaruHeaderSize) + " bytes";
}

} // namespace haru
