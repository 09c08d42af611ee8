/*
 * Turns a stat result into a comparable identity, joining each time's seconds and nanoseconds into
 * one count: 2 s and 5 ns become 2000000005.
 */
#include "recordings/file_identity.h"

namespace haru {

FileIdentity identityOf(const struct stat& s) {
    return {static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino),
            static_cast<uint64_t>(s.st_size),
            static_cast<int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec,
            static_cast<int64_t>(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec};
}

} // namespace haru
