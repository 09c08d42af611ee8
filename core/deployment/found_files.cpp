// Finding files: the paths named are looked at one by one, directories listed with readdir, and
// every file stat()ed on several threads.
#include "deployment/found_files.h"
#include "base/system_text.h"
#include "deployment/parallel.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <tuple>

namespace haru {

namespace {

// Files are stat()ed in chunks of this many.
constexpr size_t kStatChunk = 256;

// Appends the entries of `directory` (a path ending in '/') that may be files, and those of its
// subdirectories when recursive.
void list(const std::string& directory, bool recursive, std::vector<std::string>& files,
          std::vector<Unreadable>& problems) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) {
        problems.push_back({directory, systemText("Cannot list the directory")});
        return;
    }
    std::vector<std::string> subdirectories;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        if (entry->d_name[0] == '.') continue;
        std::string path = directory + entry->d_name;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat s {};
            if (::lstat(path.c_str(), &s) != 0) continue; // gone meanwhile
            type = S_ISDIR(s.st_mode) ? DT_DIR : S_ISLNK(s.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            if (recursive) subdirectories.push_back(path + '/');
        } else if (type == DT_REG || type == DT_LNK) {
            files.push_back(std::move(path));
        }
    }
    const int listError = errno;
    ::closedir(dir);
    if (listError != 0) {
        errno = listError;
        problems.push_back({directory, systemText("Cannot list the directory")});
    }
    for (const std::string& sub : subdirectories)
        list(sub, recursive, files, problems);
}

} // namespace

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) p = path;
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string absolutePathOf(const FoundFiles& found, size_t file) {
    const std::string& path = found.files[file].path;
    for (const FoundRoot& root : found.roots)
        if (file >= root.begin && file < root.end)
            return root.absolutePrefix + path.substr(root.prefix.size());
    return absolutePath(path);
}

FoundFiles findFiles(const std::vector<std::string>& paths, bool recursive, unsigned jobs) {
    FoundFiles found;
    found.recursive = recursive;

    // What each path named is.
    std::vector<int> kinds(paths.size()); // 0: missing, 1: a file, 2: a directory
    std::vector<struct stat> stats(paths.size());
    std::vector<int> errors(paths.size());
    forEachChunk(paths.size(), kStatChunk, jobs, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (::stat(paths[i].c_str(), &stats[i]) != 0) {
                errors[i] = errno;
                continue;
            }
            kinds[i] = S_ISDIR(stats[i].st_mode) ? 2 : 1;
        }
    });
    std::vector<size_t> directories;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (kinds[i] == 0) {
            errno = errors[i];
            found.problems.push_back({paths[i], systemText("Cannot open the file")});
        } else if (kinds[i] == 2) {
            directories.push_back(i);
        } else if (S_ISREG(stats[i].st_mode)) {
            found.files.push_back({});
            found.files.back().path = paths[i];
            found.files.back().identity = identityOf(stats[i]);
        } else {
            found.problems.push_back({paths[i], "Not a regular file."});
        }
    }
    found.named = found.files.size();

    // The names are listed first and the members made once, at their final count: a growing
    // vector of members would hold two copies at a time.
    std::vector<std::string> listed;
    for (size_t i : directories) {
        FoundRoot root;
        root.prefix = paths[i].ends_with('/') ? paths[i] : paths[i] + '/';
        const std::string absolute = absolutePath(paths[i]);
        root.absolutePrefix = absolute == "/" ? absolute : absolute + '/';
        root.begin = found.named + listed.size();
        list(root.prefix, recursive, listed, found.problems);
        root.end = found.named + listed.size();
        found.roots.push_back(std::move(root));
    }
    found.files.reserve(found.named + listed.size());
    for (std::string& path : listed) {
        found.files.emplace_back();
        found.files.back().path = std::move(path);
    }
    std::vector<std::string>().swap(listed);

    // Identities of the listed files; those that vanished meanwhile, or turned out not to be
    // regular files (links to directories, say), drop out.
    std::vector<char> keep(found.files.size(), 1);
    forEachChunk(found.files.size() - found.named, kStatChunk, jobs, [&](size_t begin, size_t end) {
        for (size_t i = found.named + begin; i < found.named + end; ++i) {
            struct stat s {};
            if (::stat(found.files[i].path.c_str(), &s) != 0 || !S_ISREG(s.st_mode))
                keep[i] = 0;
            else
                found.files[i].identity = identityOf(s);
        }
    });

    // A file reached under several names keeps the first of them in byte order.
    std::vector<size_t> byIdentity;
    for (size_t i = 0; i < found.files.size(); ++i)
        if (keep[i]) byIdentity.push_back(i);
    std::sort(byIdentity.begin(), byIdentity.end(), [&](size_t a, size_t b) {
        const FileIdentity &x = found.files[a].identity, &y = found.files[b].identity;
        return std::tie(x.device, x.inode, found.files[a].path) <
               std::tie(y.device, y.inode, found.files[b].path);
    });
    for (size_t k = 1; k < byIdentity.size(); ++k) {
        const FileIdentity &x = found.files[byIdentity[k - 1]].identity,
                           &y = found.files[byIdentity[k]].identity;
        if (x.device == y.device && x.inode == y.inode) keep[byIdentity[k]] = 0;
    }

    // Drop what is not kept, moving the roots' bounds along.
    std::vector<size_t> keptBefore(found.files.size() + 1, 0);
    for (size_t i = 0; i < found.files.size(); ++i)
        keptBefore[i + 1] = keptBefore[i] + (keep[i] ? 1 : 0);
    for (FoundRoot& root : found.roots) {
        root.begin = keptBefore[root.begin];
        root.end = keptBefore[root.end];
    }
    found.named = keptBefore[found.named];
    size_t kept = 0;
    for (size_t i = 0; i < found.files.size(); ++i)
        if (keep[i] && kept++ != i) found.files[kept - 1] = std::move(found.files[i]);
    found.files.resize(kept);
    return found;
}

} // namespace haru
