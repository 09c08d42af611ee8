// Finding and mapping the format modules, as a host does at start-up.
#pragma once

#include "base/progress.h"

#include <string>
#include <vector>

namespace haru {

// The directory of the shared library that holds this code (libharucore), where the libraries
// built with it are found too; "" when it cannot be told.
std::string applicationLibraryDirectory();

// The library's own module directory: haru/modules beside the shared library that holds this
// code (lib/haru/modules in the build tree and in an installed prefix alike).
std::string defaultModuleDirectory();

// Maps every module of the default directory, then of each HARU_MODULE_PATH entry (colon
// separated), then each of `extra`. An entry may be a module file or a directory of *.so files.
// Each module that fails to load is reported; returns false when any did.
bool loadModules(const std::vector<std::string>& extra, const Reporter& report);

} // namespace haru
