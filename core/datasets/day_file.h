// One UTC day of minute levels as a netCDF-4 file (CF-1.6, ACDD-1.3):
//
//   time(time)                 double  seconds since 1970-01-01T00:00:00Z, each minute's start
//   frequency(frequency)       double  band centres, Hz, standard_name "sound_frequency"
//   frequency_lower(frequency) double  band edges, Hz
//   frequency_upper(frequency) double
//   psd(time, frequency)       float   dB re 1 µPa²/Hz (or re 1 FS²/Hz), _FillValue NaN
//   effort(time)               float   recorded seconds in the minute
//   sensitivity(frequency)     float   dB re 1 V/µPa as applied (only when calibrated)
//
// with global attributes for the coverage, the calibration, the sources, the history and a key
// that identifies the inputs and settings, so that a rerun can tell whether the file is current.
// The netCDF library is not safe to use from several threads at once; every call here takes one
// process-wide lock, so days may be written from any thread.
#pragma once

#include "analysis/calibration.h"
#include "analysis/hmd_bands.h"
#include "analysis/level_statistics.h"
#include "analysis/minute_levels.h"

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

struct DayFileInfo {
    std::string title;                // e.g. "Hybrid millidecade spectra of NAME, 2003-02-14"
    std::vector<std::string> sources; // the recordings the levels come from
    std::string history;              // the command line, as CF's history attribute holds it
    std::string key;                  // from levelsKey (levels/levels_days.h)
    unsigned channel = 1;             // from 1
};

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
