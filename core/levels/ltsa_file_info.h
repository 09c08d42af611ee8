// The texts a netCDF file of a deployment's long-term spectral averages is written with.
#pragma once

#include <string>

namespace haru {

struct LtsaFileInfo {
    std::string title;   // e.g. "Long-term spectral average of NAME"
    std::string history; // the command line
};

} // namespace haru
