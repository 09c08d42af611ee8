// A file as the file system knows it. What was learnt about a file (its header, analysis results
// of its samples) holds while its identity stays the same.
#pragma once

#include <cstdint>
#include <sys/stat.h>

namespace haru {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;   // bytes
    int64_t mtimeNs = 0; // modification time, nanoseconds since 1970
    int64_t ctimeNs = 0; // change time of the inode, nanoseconds since 1970: a file rewritten in
                         // place with its size and modification time set back still changes it
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& s);

} // namespace haru
