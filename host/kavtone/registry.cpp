// The type registry and the loading of format modules.
#include "kavtone/kavtone.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace {

// Holds plain pointers: the types belong to the modules that registered them and must outlive
// every use, which sfLoadModule ensures by never unmapping a module.
struct Registry {
    std::recursive_mutex mutex; // a module registers from inside dlopen, under sfLoadModule's lock
    std::vector<const SOUNDFILETYPE*> types;
    std::vector<SfModuleInfo> modules;
};

// Built at first use, so a type registered during static initialisation finds it ready whatever
// the order.
Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

// Returns 1 when the type was added, 0 when it was refused. Only the same pointer counts as a
// duplicate. description and identify are required because opening a file uses both without
// checking.
int registerSoundFileType(SOUNDFILETYPE* type) {
    if (type == nullptr || type->description == nullptr || type->identify == nullptr) return 0;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const SOUNDFILETYPE* t : r.types)
        if (t == type) return 0;
    r.types.push_back(type);
    return 1;
}

// Returns a copy, so callers can loop over it without the lock while other threads register types.
std::vector<const SOUNDFILETYPE*> sfTypes() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.types;
}

std::vector<SfModuleInfo> sfModules() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.modules;
}

bool sfLoadModule(const std::string& path, std::string* error) {
    char resolved[PATH_MAX];
    // Resolving links and relative parts lets one module reached by two paths be recognised as
    // already loaded, which counts as success.
    if (::realpath(path.c_str(), resolved) == nullptr) {
        if (error) *error = "Cannot find the format module " + path + ".";
        return false;
    }
    Registry& r = registry();
    // Held across dlopen, so that two threads cannot both load and record the same module.
    std::lock_guard lock(r.mutex);
    for (const SfModuleInfo& m : r.modules)
        if (m.path == resolved) return true;
    // Types stay registered for the life of the process, so the module is never unmapped.
    void* handle = ::dlopen(resolved, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        if (error) *error = "Cannot load the format module " + path + ": " + (why ? why : "?");
        return false;
    }
    // The symbol is optional; a module without it is listed with an empty version.
    const auto* version = static_cast<const char*>(::dlsym(handle, "moduleFileVersion"));
    r.modules.push_back({resolved, version ? version : ""});
    return true;
}

// '?' stands for exactly one character, and the lengths must agree: "d?t" matches "dat" but not
// "dt" or "data". Case matters, so callers fold the extension first.
bool sfPatternMatches(const char* pattern, const char* extension) {
    if (pattern == nullptr || extension == nullptr) return false;
    for (; *pattern && *extension; ++pattern, ++extension)
        if (*pattern != '?' && *pattern != *extension) return false;
    return *pattern == '\0' && *extension == '\0';
}

std::string sfExtension(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".wave" gives "", as does "take" in
    // "/rec.d/take", because the directory was cut off first.
    if (dot == std::string::npos || dot == 0) return "";
    return base.substr(dot + 1);
}

std::string sfFoldedExtension(const std::string& fileName) {
    std::string ext = sfExtension(fileName);
    // Folds ASCII letters only, so the result does not depend on the locale.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Goes by the name alone, so the file need not exist. The first registered type with a matching
// pattern wins; null patterns match nothing.
const SOUNDFILETYPE* sfFindTypeForName(const std::string& fileName) {
    const std::string ext = sfFoldedExtension(fileName);
    if (ext.empty()) return nullptr;
    for (const SOUNDFILETYPE* t : sfTypes())
        for (const char* pattern : t->patterns)
            if (sfPatternMatches(pattern, ext.c_str())) return t;
    return nullptr;
}
