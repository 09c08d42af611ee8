// The levels functions that write and read day files, for programs that link the application
// library alone.
//
// They live in the datasets library (libharudatasets), which links netCDF and the forty-odd
// libraries beneath it (HDF5, curl, TLS, Kerberos, LDAP, ICU); the dynamic loader maps and binds
// all of them before main() in every process that links it, some 12 ms. The tool and the Python
// binding link the application library only and map the datasets library, from beside
// libharucore, the first time they compute levels.
#pragma once

#include "datasets/deployment_levels.h"
#include "datasets/level_percentiles.h"
#include "datasets/ltsa_file.h"

#include <string>
#include <vector>

namespace haru {

struct LevelsLibrary {
    decltype(&haru::deploymentLevels) deploymentLevels;
    DayOutcome (*levelsForDay)(const Deployment& deployment, int64_t dayStart,
                               const LevelsSettings& settings, const std::string& outputPath,
                               std::string* error, Progress* progress);
    DayPlan (*planLevelsDay)(const Deployment& deployment, const LevelsDay& day,
                             const LevelsSettings& settings, int partMinutes);
    decltype(&haru::levelsDayFromParts) levelsDayFromParts;
    decltype(&haru::writeLevelPercentiles) writeLevelPercentiles;
    decltype(&haru::writeDeploymentPercentiles) writeDeploymentPercentiles;
    decltype(&haru::writeDeploymentLtsaFile) writeDeploymentLtsaFile;
};

// The datasets library's functions, mapped on the first call (from any thread); null with a text
// that says what is missing in *error when the library cannot be mapped.
const LevelsLibrary* levelsLibrary(std::string* error);

} // namespace haru

// What the datasets library exports for levelsLibrary().
extern "C" const haru::LevelsLibrary* haru_levels_library();
