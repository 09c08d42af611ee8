// Module discovery: the executable's own module directory, HARU_MODULE_PATH and --module.
#include "recordings/modules.h"

#include "kavtone/kavtone.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace haru {

namespace {

constexpr const char* kModuleSubdirectory = "haru/modules";
constexpr const char* kModuleSuffix = ".so";

// The module files an entry names: itself, or the *.so files of a directory in name order.
std::vector<std::string> modulesOf(const std::string& entry, const Reporter& report, bool* ok) {
    std::error_code ec;
    // A path that is no directory, or does not exist, is passed on as a file, so the loader gives
    // the reason for its failure.
    if (!fs::is_directory(entry, ec)) return {entry};
    std::vector<std::string> files;
    for (const auto& item : fs::directory_iterator(entry, ec))
        if (item.path().extension() == kModuleSuffix) files.push_back(item.path().string());
    if (ec) {
        report(entry, "Cannot list the module directory: " + ec.message());
        *ok = false;
    }
    // Directory iteration has no specified order; sorting makes modules load in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    return files;
}

bool loadEntry(const std::string& entry, const Reporter& report) {
    bool ok = true;
    for (const std::string& file : modulesOf(entry, report, &ok)) {
        std::string error;
        // A failure is noted and the loop goes on, so one bad module does not keep the others from
        // loading.
        if (!sfLoadModule(file, &error)) {
            report(file, error);
            ok = false;
        }
    }
    return ok;
}

} // namespace

std::string applicationLibraryDirectory() {
    Dl_info where{};
    // The address of this very function makes dladdr name the binary that contains it, wherever
    // that was loaded from.
    if (::dladdr(reinterpret_cast<const void*>(&applicationLibraryDirectory), &where) == 0 ||
        where.dli_fname == nullptr)
        return {};
    std::error_code ec;
    // Resolves symbolic links, so the directory is that of the real library file and not of a link
    // to it.
    const fs::path library = fs::canonical(where.dli_fname, ec);
    if (ec) return {};
    return library.parent_path().string();
}

std::string defaultModuleDirectory() {
    const std::string directory = applicationLibraryDirectory();
    // An unknown directory stays empty; joining it would give a relative path, searched for in the
    // working directory.
    return directory.empty() ? directory : (fs::path(directory) / kModuleSubdirectory).string();
}

bool loadModules(const std::vector<std::string>& extra, const Reporter& report) {
    bool ok = true;
    std::error_code ec;
    const std::string own = defaultModuleDirectory();
    // A missing default directory is no failure, unlike a missing entry named by the user.
    // loadEntry stands before && here and below, so an earlier failure cannot skip the call.
    if (!own.empty() && fs::is_directory(own, ec)) ok = loadEntry(own, report) && ok;
    if (const char* path = std::getenv("HARU_MODULE_PATH")) {
        std::istringstream entries(path);
        for (std::string entry; std::getline(entries, entry, ':');)
            if (!entry.empty()) ok = loadEntry(entry, report) && ok;
    }
    for (const std::string& entry : extra)
        ok = loadEntry(entry, report) && ok;
    return ok;
}

} // namespace haru
