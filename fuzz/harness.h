// What the fuzz targets share: the type registered once, a scratch directory on a memory file
// system, and a check that turns a broken promise into a finding.
#pragma once

#include "haru.h"
#include "kavtone/kavtone.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// The static library carries no start-up code: register its type as a loaded module would.
inline const SOUNDFILETYPE* haru() {
    static const bool registered = (registerSoundFileType(&haruType), true);
    (void)registered;
    return &haruType;
}

// A directory made once per process, on /dev/shm when there is one, removed at exit.
inline const std::string& scratchDir() {
    struct Dir {
        std::string path;
        Dir() {
            const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                                   ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path();
            path = (base / "haru-fuzz-XXXXXX").string();
            if (::mkdtemp(path.data()) == nullptr) std::abort();
        }
        ~Dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir;
    return dir.path;
}

// A failed check is a finding: say what broke and stop, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed: %s: ", #condition);                                \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

} // namespace fuzz
