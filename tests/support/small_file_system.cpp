/*
 * Mounts a size-limited tmpfs on a fresh directory, in a mount namespace that all objects of the
 * process share. The constructor stops at the first step that fails and keeps the reason in why_.
 * How far it got shows in path_ and mounted_, from which the destructor knows what to undo.
 */
#include "support/small_file_system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fixtures {

namespace {

// The process's own mount namespace, made once; "" or the reason it cannot be had.
const std::string& privateMounts() {
    // Runs on the first call only; a failure is remembered too, so later objects report the same
    // reason without trying again.
    static const std::string why = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("no mount namespace of its own: ") + std::strerror(errno);
        // Mounts made here stay here.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mounts cannot be made private: ") + std::strerror(errno);
        return {};
    }();
    return why;
}

std::string options(size_t bytes) {
    return "size=" + std::to_string(bytes) + ",mode=0777";
}

} // namespace

SmallFileSystem::SmallFileSystem(size_t bytes) : bytes_(bytes) {
    if (!privateMounts().empty()) {
        why_ = privateMounts();
        return;
    }
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    path_ = (base / "haru-small-XXXXXX").string();
    if (::mkdtemp(path_.data()) == nullptr) {
        why_ = std::string("no directory to mount on: ") + std::strerror(errno);
        // An empty path_ tells the destructor that there is no directory to remove.
        path_.clear();
        return;
    }
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options(bytes).c_str()) !=
        0) {
        why_ = std::string("no tmpfs can be mounted: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
    // Unmounting comes first because rmdir fails on a mount point; MNT_DETACH lets it succeed even
    // while files are open there.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) ::rmdir(path_.c_str());
}

bool SmallFileSystem::remount(bool readOnly) {
    // A remount replaces the mount's flags, so those of the first mount are given again.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", flags, options(bytes_).c_str()) == 0) return true;
    why_ = std::string("cannot be mounted again: ") + std::strerror(errno);
    return false;
}

} // namespace fixtures
