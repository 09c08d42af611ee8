// Finding files: the paths named are looked at one by one, directories listed with readdir, and
// every file stat()ed on several threads.
#include "deployment/found_files.h"
#include "base/system_text.h"
#include "deployment/parallel.h"
#include "recordings/recording_file.h"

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
// subdirectories when recursive. Named pipes, sockets and devices are appended too: the stat()
// that follows tells them apart.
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
            type = S_ISDIR(s.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR) {
            if (recursive) subdirectories.push_back(path + '/');
        } else {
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

// What a path named on the command line is.
enum class Named : unsigned char { Missing, File, Directory, Other };

struct NamedPath {
    Named kind = Named::Missing;
    struct stat info {};
    int error = 0; // of a missing path
};

std::vector<NamedPath> lookAtNamed(const std::vector<std::string>& paths, unsigned jobs) {
    std::vector<NamedPath> named(paths.size());
    forEachChunk(paths.size(), kStatChunk, jobs, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            NamedPath& n = named[i];
            if (::stat(paths[i].c_str(), &n.info) != 0)
                n.error = errno;
            else
                n.kind = S_ISDIR(n.info.st_mode)   ? Named::Directory
                         : S_ISREG(n.info.st_mode) ? Named::File
                                                   : Named::Other;
        }
    });
    return named;
}

// The named files go first into found.files, what cannot be read into its problems; the
// numbers of the named directories come back.
std::vector<size_t> takeNamed(const std::vector<std::string>& paths,
                              const std::vector<NamedPath>& named, FoundFiles& found) {
    std::vector<size_t> directories;
    for (size_t i = 0; i < paths.size(); ++i) {
        switch (named[i].kind) {
        case Named::Missing:
            errno = named[i].error;
            found.problems.push_back({paths[i], systemText("Cannot open the file")});
            break;
        case Named::Directory:
            directories.push_back(i);
            break;
        case Named::File:
            found.files.emplace_back();
            found.files.back().path = paths[i];
            found.files.back().identity = identityOf(named[i].info);
            break;
        case Named::Other:
            found.problems.push_back({paths[i], kNotRegularText});
            break;
        }
    }
    found.named = found.files.size();
    return directories;
}

// Lists the named directories into roots and members. The names are listed first and the
// members made once, at their final count: a growing vector of members would hold two copies at a
// time.
void listDirectories(const std::vector<std::string>& paths, const std::vector<size_t>& directories,
                     FoundFiles& found) {
    std::vector<std::string> listed;
    for (size_t i : directories) {
        FoundRoot root;
        root.prefix = paths[i].ends_with('/') ? paths[i] : paths[i] + '/';
        const std::string absolute = absolutePath(paths[i]);
        root.absolutePrefix = absolute == "/" ? absolute : absolute + '/';
        root.begin = found.named + listed.size();
        list(root.prefix, found.recursive, listed, found.problems);
        root.end = found.named + listed.size();
        found.roots.push_back(std::move(root));
    }
    found.files.reserve(found.named + listed.size());
    for (std::string& path : listed) {
        found.files.emplace_back();
        found.files.back().path = std::move(path);
    }
}

// Identities of the listed files; those that vanished meanwhile, or turned out not to be regular
// files (links to directories, named pipes, ...), are not kept, and the named pipes, sockets and
// devices go to found.notRegular. Whether each file is kept comes back.
std::vector<char> identifyListed(FoundFiles& found, unsigned jobs) {
    std::vector<char> keep(found.files.size(), 1);
    std::vector<char> odd(found.files.size(), 0);
    forEachChunk(found.files.size() - found.named, kStatChunk, jobs, [&](size_t begin, size_t end) {
        for (size_t i = found.named + begin; i < found.named + end; ++i) {
            struct stat s {};
            if (::stat(found.files[i].path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) {
                keep[i] = 0;
                odd[i] = s.st_mode != 0 && !S_ISDIR(s.st_mode) && !S_ISREG(s.st_mode);
            } else {
                found.files[i].identity = identityOf(s);
            }
        }
    });
    for (size_t i = 0; i < odd.size(); ++i)
        if (odd[i]) found.notRegular.push_back(found.files[i].path);
    return keep;
}

// A file reached under several names keeps the first of them in byte order.
void dropSecondNames(const FoundFiles& found, std::vector<char>& keep) {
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
}

// Drops what is not kept, moving the roots' bounds along.
void dropUnkept(FoundFiles& found, const std::vector<char>& keep) {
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
    const std::vector<size_t> directories = takeNamed(paths, lookAtNamed(paths, jobs), found);
    listDirectories(paths, directories, found);
    std::vector<char> keep = identifyListed(found, jobs);
    dropSecondNames(found, keep);
    dropUnkept(found, keep);
    return found;
}

} // namespace haru
