// Writing a whole buffer to a descriptor, through short writes and interruptions.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace haru {

// False with errno set when the bytes cannot all be written (a write that writes nothing, as on
// some full devices, is EIO).
inline bool writeAll(int fd, const void* bytes, size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace haru
