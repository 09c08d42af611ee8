// One UTC day of minute levels as a netCDF-4 file (CF-1.6, ACDD-1.3):
//
//   time(time)                      double  seconds since 1970-01-01T00:00:00Z, each minute's start
//   frequency(frequency)            double  band centres, Hz, standard_name "sound_frequency",
//                                           bounds "frequency_bounds"
//   frequency_bounds(frequency, nv) double  each band's lower and upper edge, Hz
//   frequency_lower(frequency)      double  the same edges, one variable each
//   frequency_upper(frequency)      double
//   psd(time, frequency)            float   dB re 1 µPa²/Hz (or re 1 FS²/Hz), _FillValue NaN
//   quality_flag(time, frequency)   byte    QARTOD: 1 good, 3 questionable (partial effort),
//                                           4 bad (no level)
//   effort(time)                    float   recorded seconds in the minute
//   sensitivity(frequency)          float   dB re 1 V/µPa as applied (only when calibrated)
//   tol(time, tol_frequency)        float   decidecade band levels, dB re 1 µPa² (--decidecades),
//                                           tol_frequency the nominal centres, bounds the exact
//                                           edges in tol_frequency_bounds
//   spl(time, broadband)            float   broadband levels, dB re 1 µPa², of the bands
//                                           broadband_lower .. broadband_upper (--broadband)
//
// The variables along frequency (or the other bands) that are not its coordinate are named in
// the data variables' `coordinates`, so that readers that join many days along time (xarray's
// open_mfdataset) keep them as coordinates instead of repeating them for every day. Global
// attributes: ACDD's discovery attributes (from the deployment's metadata file, the position
// else from the recordings' position tags), the coverage, the calibration, the sources, the
// history and a key that identifies the inputs and settings, so that a rerun can tell whether
// the file is current.
// The netCDF library is not safe to use from several threads at once; every call here takes one
// process-wide lock, so days may be written from any thread.
#pragma once

#include "analysis/calibration.h"
#include "analysis/hmd_bands.h"
#include "analysis/level_statistics.h"
#include "analysis/minute_levels.h"
#include "views/metadata_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace haru {

// Values of the global attributes.
inline constexpr const char* kConventions = "CF-1.6, ACDD-1.3";
inline constexpr const char* kTimeResolution = "P60S";
inline constexpr const char* kTimeUnits = "seconds since 1970-01-01T00:00:00Z";
// The attribute that holds levelsKey(...) (levels/levels_days.h).
inline constexpr const char* kKeyAttribute = "haru_inputs_and_settings";
// The attribute that holds the deployment's metadata file as it was read.
inline constexpr const char* kMetadataAttribute = "haru_metadata";

// The positions of the recordings' tags, in degrees.
struct GeoExtent {
    double latitudeMin = 0, latitudeMax = 0, longitudeMin = 0, longitudeMax = 0;
};

struct DayFileInfo {
    std::string title;                // e.g. "Hybrid millidecade spectra of NAME, 2003-02-14"
    std::vector<std::string> sources; // the recordings the levels come from
    std::string history;              // the command line, as CF's history attribute holds it
    std::string key;                  // from levelsKey (levels/levels_days.h)
    unsigned channel = 1;             // from 1
    std::string dateCreated;          // ISO 8601, UTC; left out when empty
    const DeploymentMetadata* metadata = nullptr; // the deployment's metadata file, if any
    std::optional<GeoExtent> tagged; // the recordings' positions, where the metadata has none
};

// When the files are made: the time SOURCE_DATE_EPOCH gives (seconds since 1970), so that a
// build of the same files can be repeated to the bit, else now; ISO 8601 to the second.
std::string dateCreatedNow();

// Writes the levels (minutes of one span, usually a day) to `path` through a temporary file moved
// into place when complete; an existing file is refused unless `overwrite`. False with a text a
// person can act on in *error; nothing is left at `path` then.
bool writeDayFile(const std::string& path, const MinuteLevels& levels,
                  const Calibration& calibration, const DayFileInfo& info, bool overwrite,
                  std::string* error);

// The key a day file records; null with the reason in *error when the file cannot be read as a
// day file or records none.
std::optional<std::string> readDayFileKey(const std::string& path, std::string* error);

// What the statistics over day files need to know of them.
struct DayFileSummary {
    FrequencyBands bands;
    std::string unit; // of psd
    std::size_t minutes = 0;
};
std::optional<DayFileSummary> readDayFileSummary(const std::string& path, std::string* error);

// A day file's minutes and levels, read whole (a day of them is some megabytes).
struct DayFileLevels {
    std::vector<double> time; // each minute's start, seconds since 1970
    FrequencyBands bands;
    std::vector<float> psd; // minutes × bands
};
std::optional<DayFileLevels> readDayFileLevels(const std::string& path, std::string* error);

// The statistics per band of the minute levels in the day files, which must share their bands;
// memory stays bounded however many files there are. Null with "FILE: reason" in *error.
struct LevelFileStatistics {
    FrequencyBands bands;
    std::string unit;
    std::vector<BandStatistics> bandStatistics;
};
std::optional<LevelFileStatistics> dayFileStatistics(const std::vector<std::string>& paths,
                                                     std::string* error);

} // namespace haru
