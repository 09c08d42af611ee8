// The UTC days of a deployment's levels: which days it touches, the minutes each day's file holds,
// the file's name, and the key that tells whether an existing file is current (made from the same
// recordings with the same settings).
#pragma once

#include "analysis/calibration.h"
#include "analysis/level_products.h"
#include "deployment/deployment.h"
#include "views/metadata_file.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace haru {

// Minutes computed as one piece of work.
inline constexpr int kMinutesPerPart = 20;

// What the levels of a deployment are made with.
struct LevelsSettings {
    Calibration calibration;
    LevelProducts products;      // decidecades, broadband levels
    DeploymentMetadata metadata; // the deployment's metadata file (empty: none)
    unsigned channel = 1;        // from 1
    // Texts number channels from 0 (as Python does) rather than from 1 (as the tool does).
    bool channelsFromZero = false;
    // The minutes computed are those that overlap [from, to), seconds since 1970 UTC; each is
    // computed whole.
    double from = -std::numeric_limits<double>::infinity();
    double to = std::numeric_limits<double>::infinity();
    std::string name;        // of the deployment, for the files' titles
    std::string history;     // the command line, kept in every file
    std::string dateCreated; // the files' date_created; empty: dateCreatedNow() as each is made
    bool force = false;      // rewrite files that are current
};

// One day's file: the minutes [firstMinute, firstMinute + 60 · minutes) of the day that starts at
// dayStart, written to path.
struct LevelsDay {
    int64_t dayStart = 0;
    int64_t firstMinute = 0;
    int minutes = 0;
    std::string path;

    double from() const { return double(firstMinute); }
    double to() const;
};

// The name the outputs of a deployment begin with unless one is given: the last component of
// the first path named ("deployment" for "data/deployment/"; the working directory's name for
// "."), without its extension when it names a file ("DAY" for "DAY.DAT"), or "levels" when there
// is none.
std::string levelsPrefixFor(const std::string& path);
// Why a prefix cannot name files in the output directory (empty, ".", "..", or holding a '/'),
// or nothing.
std::optional<std::string> levelsPrefixProblem(const std::string& prefix);

// "PREFIX_YYYYMMDD.nc"
std::string dayFileName(const std::string& prefix, int64_t dayStart);
// The periods of the percentile tables per period.
enum class PercentilePeriod { none, hour, day };
inline const std::map<std::string, PercentilePeriod> kPercentilePeriods = {
    {"hour", PercentilePeriod::hour}, {"day", PercentilePeriod::day}};
// Why a text names none of the periods, in the words of the command lines' --by ("week not in
// {day,hour}"), or nothing.
std::optional<std::string> percentilePeriodProblem(const std::string& text);
// The tables of every period are made with the percentiles' own.
inline constexpr const char* kByNeedsPercentilesText = "--by needs --percentiles";

// "PREFIX_percentiles.csv" and "PREFIX_percentiles.png"
std::string percentileTableName(const std::string& prefix);
// "PREFIX_percentiles_by_hour.csv", "PREFIX_percentiles_by_day.csv"
std::string periodTableName(const std::string& prefix, PercentilePeriod period);
std::string percentilePictureName(const std::string& prefix);
// "DIRECTORY/NAME"; the directory "" or "." adds nothing.
std::string inDirectory(const std::string& directory, const std::string& name);

// The files the percentiles of a deployment's days go into, in the output directory: the table,
// the picture and, by a period, the table of every period (empty by none).
struct PercentileFiles {
    std::string table, picture, periods;
};
PercentileFiles percentileFiles(const std::string& directory, const std::string& prefix,
                                PercentilePeriod by);
// What a command says of them once written: "percentiles in TABLE and PICTURE", then "percentiles
// of every hour in TABLE" by a period.
std::vector<std::string> percentileFilesText(const PercentileFiles& files, PercentilePeriod by);

// The day that starts at dayStart (a UTC midnight), with the minutes of it that overlap the
// settings' [from, to); no minutes when none do.
LevelsDay levelsDay(int64_t dayStart, const LevelsSettings& settings, std::string path);

// The days that hold recorded time of the deployment within the settings' [from, to), in order,
// with their files' paths in `directory` named after `prefix`.
std::vector<LevelsDay> levelsDays(const Deployment& deployment, const LevelsSettings& settings,
                                  const std::string& directory, const std::string& prefix);

// Why the deployment's levels cannot be made with these settings at all: no recording, no
// recording with the channel, products that a recording's rate within the window cannot give (a
// band above its Nyquist frequency), or no recorded time within the window (`days` are its
// levelsDays).
std::optional<std::string> levelsRefusal(const Deployment& deployment,
                                         const LevelsSettings& settings,
                                         const std::vector<LevelsDay>& days);

// The members with recorded time inside the day's minutes, in the deployment's order.
std::vector<size_t> membersOfDay(const Deployment& deployment, const LevelsDay& day);

// Identifies what the levels depend on: the method's version, the channel, the calibration, the
// products, the metadata file (a digest of its content) and a text that identifies the inputs
// (their names, sizes and modification times, say), which is kept only as a digest.
std::string levelsKey(const Calibration& calibration, unsigned channel,
                      std::string_view inputsIdentity, const LevelProducts& products = {},
                      const DeploymentMetadata& metadata = {});

// What the day's levels depend on: the method, the channel, the calibration, the minutes and,
// for every member inside them, its absolute path, size, modification and change times and place on
// its run's sample grid.
std::string dayFileKey(const Deployment& deployment, const LevelsDay& day,
                       const LevelsSettings& settings);

} // namespace haru
