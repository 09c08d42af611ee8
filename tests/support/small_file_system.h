// A small file system of the test's own: a tmpfs of a given size, mounted in a mount namespace
// private to the test process (nothing outside sees it, and it goes with the process), for tests
// of full disks and of file systems mounted read-only. Where the system allows no such mount (no
// privilege for it), ok() is false and why() says so, for the test to skip with.
#pragma once

#include <cstddef>
#include <string>

namespace fixtures {

class SmallFileSystem {
  public:
    explicit SmallFileSystem(size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Mounts it again read-only (or writable); false with why() set.
    bool remount(bool readOnly);

  private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
    size_t bytes_;
};

} // namespace fixtures
