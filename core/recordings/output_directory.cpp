/*
 * Makes the missing directories from the outermost inwards and keeps their paths, deepest first,
 * in an object whose destructor tries rmdir on them in that order, a child before its parent.
 * release() empties the list, so the destructor then has nothing to remove.
 */
#include "recordings/output_directory.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace haru {

namespace fs = std::filesystem;

std::unique_ptr<OutputDirectory> OutputDirectory::make(const std::string& directory,
                                                       std::string* error) {
    const fs::path target = directory.empty() ? fs::path(".") : fs::path(directory);
    // The missing directories, from the target up to the first that exists.
    std::vector<std::string> missing;
    std::error_code ec;
    // With only "a" there, "a/b/c" gathers "a/b/c", then "a/b".
    for (fs::path p = target.lexically_normal(); !p.empty() && !fs::exists(p, ec);
         p = p.parent_path()) {
        missing.push_back(p.string());
        if (p == p.parent_path()) break;
    }
    // Parents come last in the list, so it is walked backwards; EEXIST passes, as another process
    // may have made the directory since the check.
    for (size_t k = missing.size(); k-- > 0;)
        if (::mkdir(missing[k].c_str(), 0777) != 0 && errno != EEXIST) {
            *error = std::string("Cannot make the directory: ") + std::strerror(errno);
            // Those made above it go again.
            const OutputDirectory undo(
                std::vector<std::string>(missing.begin() + long(k) + 1, missing.end()));
            return nullptr;
        }
    // mkdir gives EEXIST for a plain file too, so this check tells one from a directory.
    if (!fs::is_directory(target, ec)) {
        *error = "Cannot make the directory: a file of that name is there.";
        return nullptr;
    }
    return std::unique_ptr<OutputDirectory>(new OutputDirectory(std::move(missing)));
}

OutputDirectory::~OutputDirectory() {
    removeUnused(made_);
}

std::vector<std::string> OutputDirectory::release() {
    return std::exchange(made_, {});
}

void OutputDirectory::removeUnused(const std::vector<std::string>& made) {
    for (const std::string& path : made)
        if (::rmdir(path.c_str()) != 0) break; // holds something: kept, and its parents too
}

} // namespace haru
