/*
 * Tells what lies at a path from metadata and the first 72 bytes, without involving SQLite.
 * checkCatalogFile() narrows the answer step by step: the mount's flags, then stat(), then the
 * header's magic and application id, returning as soon as the kind is settled. A stat() or open()
 * that fails gives nullopt and a text in *error, whereas a file of the wrong kind is a normal
 * result whose `what` catalogRefusalText() puts into words.
 */
#include "deployment/catalog_file.h"
#include "base/system_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace haru {

namespace {

// The database header: its magic, and where the application id stands.
constexpr char kSqliteMagic[] = "SQLite format 3"; // with its NUL: 16 bytes
constexpr size_t kApplicationIdOffset = 68;
constexpr size_t kHeaderBytes = kApplicationIdOffset + 4;

bool onReadOnlyFileSystem(const std::string& path) {
    std::filesystem::path where(path);
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) {
        // A file not created yet cannot be asked, so its directory answers for it; a bare name has
        // an empty parent, which stands for ".".
        const std::filesystem::path parent = where.parent_path();
        if (::statvfs(parent.empty() ? "." : parent.c_str(), &fs) != 0) return false;
    }
    return (fs.f_flag & ST_RDONLY) != 0;
}

} // namespace

std::optional<CatalogFileCheck> checkCatalogFile(const std::string& path, std::string* error) {
    CatalogFileCheck check;
    check.readOnly = onReadOnlyFileSystem(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Not a failure: `kind` still has its default, Missing, and readOnly is already filled in.
        if (errno == ENOENT) return check;
        *error = systemText("Cannot look at the catalogue");
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        check.kind = CatalogFile::Other;
        check.what = S_ISDIR(info.st_mode) ? "a directory" : "not a regular file";
        return check;
    }
    if (info.st_size == 0) {
        check.kind = CatalogFile::Empty;
        return check;
    }
    // O_NONBLOCK: should the file have become a named pipe meanwhile, nothing waits for it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = systemText("Cannot read the catalogue");
        return std::nullopt;
    }
    unsigned char header[kHeaderBytes] = {};
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    check.kind = CatalogFile::Other;
    // The cast keeps the comparison signed; as an unsigned number, a failed read's -1 would be
    // huge and pass for long enough.
    if (got < static_cast<ssize_t>(sizeof kSqliteMagic) ||
        std::memcmp(header, kSqliteMagic, sizeof kSqliteMagic) != 0) {
        check.what = "not an SQLite database";
        return check;
    }
    // Stays 0, and so is refused, when the file has the magic but ends before byte 72.
    uint32_t id = 0;
    if (got == static_cast<ssize_t>(sizeof header))
        for (size_t i = 0; i < 4; ++i)
            id = id << 8 | header[kApplicationIdOffset + i];
    if (id != static_cast<uint32_t>(kCatalogApplicationId)) {
        check.what = "another program's SQLite database";
        return check;
    }
    check.kind = CatalogFile::Haru;
    return check;
}

std::string catalogRefusalText(const CatalogFileCheck& check) {
    return "Not a haru catalogue (" + check.what + "): nothing was changed.";
}

} // namespace haru
