// The haru levels command line that makes a deployment's day files with given settings, as the
// files keep it in their history: what a program that takes the settings rather than a command
// line (the Python package's levels on a cluster) records, so that the files name the command
// that makes them again, byte for byte, on one machine.
#pragma once

#include "analysis/calibration.h"
#include "analysis/level_products.h"
#include "levels/levels_days.h"

#include <optional>
#include <string>
#include <vector>

namespace haru {

struct LevelsCommand {
    std::vector<std::string> paths; // the deployment's, as named
    Calibration calibration;
    std::string metadataFile; // --metadata; empty: none
    std::optional<double> from, to;
    unsigned channel = 1; // from 1
    std::string directory = ".";
    std::string prefix; // empty: the default for the first path (levelsPrefixFor)
    LevelProducts products;
    bool percentiles = false;
    PercentilePeriod by = PercentilePeriod::none;
    bool force = false;
    bool recursive = false;
    // The catalogue: nothing for the tool's own, "" for none (--no-catalog), else its path.
    std::optional<std::string> catalog;
};

// "levels", then the options (each left out where it has its default) and the paths, in the
// order haru levels --help lists them: the calibration, --metadata, --from, --to, --channel, -o,
// --prefix, --decidecades, --broadband, --percentiles, --by, -f, -r and the catalogue. Times and
// numbers are written as texts that read back as them: times to the hundredth, or to the
// nanosecond where they need more decimals, numbers as the shortest such texts.
std::vector<std::string> levelsCommandArguments(const LevelsCommand& command);

} // namespace haru
