// The levels functions that write and read day files, for programs that link the application
// library alone.
//
// They live in the datasets library (libharudatasets), which links netCDF and the forty-odd
// libraries beneath it (HDF5, curl, TLS, Kerberos, LDAP, ICU); the dynamic loader maps and binds
// all of them before main() in every process that links it, some 12 ms. The tool and the Python
// binding link the application library only and map the datasets library, from beside
// libharucore, the first time they compute levels.
#pragma once

#include "analysis/calibration.h"
#include "analysis/ltsa/geometry.h"
#include "analysis/minute_levels.h"
#include "base/progress.h"
#include "deployment/catalog.h"
#include "deployment/deployment.h"
#include "levels/day_plan.h"
#include "levels/levels_days.h"
#include "levels/levels_output.h"
#include "levels/levels_summary.h"
#include "levels/ltsa_file_info.h"
#include "store/fill.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace haru {

// The functions as the datasets library declares them (datasets/deployment_levels.h,
// datasets/level_percentiles.h, datasets/ltsa_file.h), where they are described; the library's
// entry point fills this record from them, so that a signature changed on one side alone does not
// compile.
struct LevelsLibrary {
    LevelsSummary (*deploymentLevels)(const Deployment& deployment, const LevelsSettings& settings,
                                      const LevelsOutput& output, unsigned jobs,
                                      const Reporter& report, Progress& progress);
    DayOutcome (*levelsForDay)(const Deployment& deployment, int64_t dayStart,
                               const LevelsSettings& settings, const std::string& outputPath,
                               std::string* error, Progress* progress);
    DayPartResult (*levelsDayPart)(const Deployment& deployment, int64_t dayStart,
                                   const LevelsSettings& settings, const std::string& outputPath,
                                   int64_t firstMinute, int minutes);
    DayOutcome (*levelsDayFromParts)(const Deployment& deployment, int64_t dayStart,
                                     const LevelsSettings& settings, const std::string& outputPath,
                                     std::span<const DayPartResult> parts, std::string* error);
    bool (*writeLevelPercentiles)(const std::vector<std::string>& dayFiles,
                                  const std::string& tablePath, const std::string& picturePath,
                                  const std::string& title, std::string* error);
    bool (*writeDeploymentPercentiles)(const std::vector<LevelsDay>& days,
                                       const std::vector<DayOutcome>& outcomes,
                                       const std::string& name, const LevelsOutput& output,
                                       const Reporter& report);
    bool (*writeDeploymentLtsaFile)(const Deployment& deployment, const LtsaSettings& settings,
                                    double from, double to, const Calibration& calibration,
                                    Catalog* catalog, unsigned jobs, const std::string& path,
                                    const LtsaFileInfo& info, bool overwrite,
                                    const Reporter& report, LtsaFillSummary* summary,
                                    std::string* error);
};

// The datasets library's functions, mapped on the first call (from any thread); null with a text
// that says what is missing in *error when the library cannot be mapped.
const LevelsLibrary* levelsLibrary(std::string* error);

} // namespace haru

// What the datasets library exports for levelsLibrary().
extern "C" const haru::LevelsLibrary* haru_levels_library();
