// The files that a list of paths names: the files named, and the regular files in the
// directories named (below them too when recursive), each with its identity; what is named but
// is no regular file is a problem. Names beginning
// with '.' are passed over in directories (hidden files, and the temporary files of outputs in
// progress); directories reached through symbolic links are not descended into.
#pragma once

#include "deployment/member.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace haru {

// A directory named.
struct FoundRoot {
    std::string prefix; // the name as given, ending in '/': what its files' paths begin with
    std::string absolutePrefix; // the same as an absolute path, ending in '/'
    size_t begin = 0, end = 0;  // its files in FoundFiles::files
};

struct FoundFiles {
    // Path and identity of every file (the other fields are left as they are): the named files
    // first, [0, named), then each root's files in the order listed. A file reached under several
    // names appears once, under the first of them in byte order.
    std::vector<Member> files;
    size_t named = 0;
    std::vector<FoundRoot> roots;
    std::vector<Unreadable> problems; // paths that do not exist, directories that cannot be listed
    std::vector<std::string> notRegular; // named pipes, sockets and devices in the directories
    bool recursive = false;
};

// `jobs` threads learn the identities (0: one per core).
FoundFiles findFiles(const std::vector<std::string>& paths, bool recursive, unsigned jobs);

// The catalogue's name for a found file: an absolute path, without "." or ".." components.
std::string absolutePathOf(const FoundFiles& found, size_t file);
std::string absolutePath(const std::string& path);

} // namespace haru
