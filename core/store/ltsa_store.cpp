// The store's directory, its names and its locks.
#include "store/ltsa_store.h"

#include "base/digest.h"
#include "base/system_text.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace haru {

namespace {

// Turns an entry's key into one text and derives from its digest both the entry's file name and
// the byte its lock covers, so processes holding equal keys meet at the same file and the same
// lock without exchanging anything. The list of entries used is shared between threads and guarded
// by the store's mutex.
constexpr const char* kLockFile = ".lock";

} // namespace

std::string ltsaEntryText(const LtsaEntryKey& key) {
    // Four 64-bit numbers take at most 20 characters each, so with three colons and the terminator
    // at most 84 of the 96 are needed.
    char identity[96];
    std::snprintf(identity, sizeof identity, "%" PRIu64 ":%" PRIu64 ":%" PRId64 ":%" PRId64,
                  key.member.inode, key.member.size, key.member.mtimeNs, key.member.ctimeNs);
    // The length before the path keeps a path with spaces or line breaks from being taken for the
    // fields after it.
    return "haru ltsa entry\n" + key.settings + "\nmember " + std::to_string(key.path.size()) +
           " " + key.path + "\nidentity " + identity + "\n" + key.dependency;
}

std::unique_ptr<LtsaStore> LtsaStore::open(const std::string& directory, std::string* error) {
    std::error_code ec;
    // create_directories returns false without an error when the directory has appeared in the
    // meantime, so ec decides.
    if (!std::filesystem::is_directory(directory, ec) &&
        !std::filesystem::create_directories(directory, ec) && ec) {
        *error = directory +
                 ": Cannot create the directory of the long-term averages: " + ec.message() + ".";
        return nullptr;
    }
    return std::unique_ptr<LtsaStore>(new LtsaStore(directory));
}

std::string LtsaStore::fileOf(const LtsaEntryKey& key) {
    char name[40];
    const uint64_t digest = fnv1a64(ltsaEntryText(key));
    std::snprintf(name, sizeof name, "%02x/%016" PRIx64 "%s", unsigned(digest >> 56), digest,
                  kEntryFileSuffix);
    return name;
}

void LtsaStore::noteUsed(const LtsaEntryKey& key) {
    StoredEntry entry{key.path, key.member, key.settings, fileOf(key)};
    const std::lock_guard lock(mutex_);
    for (const StoredEntry& e : used_)
        if (e == entry) return;
    used_.push_back(std::move(entry));
}

std::vector<StoredEntry> LtsaStore::takeUsed() {
    const std::lock_guard lock(mutex_);
    return std::exchange(used_, {});
}

std::string ltsaStoreBeside(const std::string& catalog) {
    // A bare file name has an empty parent and gives the relative "ltsa"; "/data/x" gives
    // "/data/ltsa".
    const std::filesystem::path directory = std::filesystem::path(catalog).parent_path();
    return (directory.empty() ? std::filesystem::path("ltsa") : directory / "ltsa").string();
}

EntryLock::EntryLock(const LtsaStore& store, const LtsaEntryKey& key) {
    const std::string path = store.directory() + "/" + kLockFile;
    // Each lock opens the file anew, because these locks conflict only between open file
    // descriptions: threads sharing one descriptor would not exclude each other.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(fnv1a64(ltsaEntryText(key)) >> 2); // below the largest offset
    lock.l_len = 1;
    while (::fcntl(fd_, F_OFD_SETLKW, &lock) != 0)
        if (errno != EINTR) {
            ::close(fd_); // no locks here: the entry may be computed twice, never read half-made
            fd_ = -1;
            return;
        }
}

EntryLock::~EntryLock() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace haru
