// The datasets library's levels functions, as levelsLibrary() finds them.
#include "levels/levels_library.h"

#include "datasets/deployment_levels.h"
#include "datasets/level_percentiles.h"
#include "datasets/ltsa_file.h"

// Returns one static table of the library's level functions under an unmangled, exported name that
// can be looked up at run time; the entries are positional, so they must keep the order of
// LevelsLibrary's fields.
extern "C" __attribute__((visibility("default"))) const haru::LevelsLibrary* haru_levels_library() {
    static const haru::LevelsLibrary functions{
        &haru::deploymentLevels,       &haru::levelsForDay,
        &haru::levelsDayPart,          &haru::levelsDayFromParts,
        &haru::writeLevelPercentiles,  &haru::writeDeploymentPercentiles,
        &haru::writeDeploymentLtsaFile};
    return &functions;
}
