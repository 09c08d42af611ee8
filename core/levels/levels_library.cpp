// Maps libharudatasets from the directory of libharucore once, and keeps its functions.
#include "levels/levels_library.h"

#include "recordings/modules.h"

#include <dlfcn.h>
#include <filesystem>

namespace haru {

namespace {

constexpr const char* kDatasetsLibrary = "libharudatasets.so";

// On every failure path in mapDatasets(), functions stays null and error carries the reason.
struct Mapped {
    const LevelsLibrary* functions = nullptr;
    std::string error;
};

Mapped mapDatasets() {
    const std::string directory = applicationLibraryDirectory();
    // Without a directory, path would be a bare file name, which dlopen() looks up on the loader's
    // search path instead of beside libharucore.
    if (directory.empty())
        return {nullptr, "The directory of libharucore cannot be told, so " +
                             std::string(kDatasetsLibrary) + " cannot be found beside it"};
    const std::string path = (std::filesystem::path(directory) / kDatasetsLibrary).string();
    // Kept mapped for the life of the process, like the libraries linked at start.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        // dlerror() clears its message once read, so it is called a single time and the result
        // kept for both the test and the text.
        const char* why = ::dlerror();
        return {nullptr, "The levels need " + path + ", which cannot be loaded: " +
                             (why != nullptr ? why : "no reason given") +
                             " (is haru installed whole?)"};
    }
    // dlsym() returns an untyped pointer; decltype takes the type from the header's declaration,
    // so the two cannot drift apart here.
    auto entry =
        reinterpret_cast<decltype(&haru_levels_library)>(::dlsym(handle, "haru_levels_library"));
    if (entry == nullptr)
        return {nullptr, path + " is not the datasets library of this haru: it lacks "
                                "haru_levels_library"};
    return {entry(), {}};
}

} // namespace

const LevelsLibrary* levelsLibrary(std::string* error) {
    // Initialised once even when threads race here; a failure is kept too, so later calls repeat
    // its text without another attempt.
    static const Mapped mapped = mapDatasets();
    if (mapped.functions == nullptr && error != nullptr) *error = mapped.error;
    return mapped.functions;
}

} // namespace haru
