// The calibration options of every command that produces levels: --full-scale, --gain,
// --sensitivity, --end-to-end and --sensitivity-table, shown under their own heading in the
// help, and the calibration they ask for.
#pragma once

#include "analysis/calibration.h"
#include "views/metadata_file.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace haru_tool {

struct CalibrationOptions {
    double fullScaleVolts = haru::kDefaultFullScaleVolts;
    double gainDb = haru::kDefaultGainDb;
    double sensitivityDb = 0;
    double endToEndDb = 0;
    std::string sensitivityTable;
    CLI::Option *fullScale = nullptr, *gain = nullptr, *sensitivity = nullptr, *endToEnd = nullptr,
                *table = nullptr;
};

// Adds the options to the command; those that cannot go together exclude each other.
void addCalibrationOptions(CLI::App* app, CalibrationOptions& options);

// The deployment's metadata file that `metadataPath` names read into *metadata (none when the
// path is empty), then the calibration the options ask for over the file's (the options win),
// relative levels when neither gives one, its sensitivity table read. Otherwise nothing, after
// reporting why; *status is then the exit status (a usage error, or a file or table that cannot
// be read).
std::optional<haru::Calibration> calibrationFrom(const CalibrationOptions& options,
                                                 const std::string& metadataPath,
                                                 haru::DeploymentMetadata* metadata,
                                                 const std::string& command, int* status);

} // namespace haru_tool
