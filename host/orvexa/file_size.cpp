// Orvexa's file size query.
#include "orvexa/orvexa.h"

#include <sys/stat.h>

// A failed fstat gives 0, the same as an empty file.
uint64_t gFileSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) return 0;
    return static_cast<uint64_t>(info.st_size);
}
