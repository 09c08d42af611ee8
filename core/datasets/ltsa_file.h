// The long-term spectral averages of a span as a netCDF-4 file (CF-1.6, ACDD-1.3), the numbers of
// Deployment.ltsa() (store/ltsa_array.h):
//
//   time(time)             double  seconds since 1970-01-01T00:00:00Z, each average's start
//   frequency(frequency)   double  bin centres, Hz, standard_name "sound_frequency"
//   psd(time, frequency)   float   dB re 1 µPa²/Hz (or re 1 FS²/Hz), _FillValue NaN; a row of NaN
//                                  at the end of the last average before each break
//   effort(time)           float   seconds the average stands for (0 for a break's row)
//   sensitivity(frequency) float   dB re 1 V/µPa as applied (only when calibrated)
//
// with the global attributes of the level day files: coverage, calibration, the sources and the
// history, and the averages' settings.
#pragma once

#include "analysis/calibration.h"
#include "base/progress.h"
#include "deployment/catalog.h"
#include "deployment/deployment.h"
#include "levels/ltsa_file_info.h"
#include "store/ltsa_array.h"

#include <string>
#include <vector>

namespace haru {

// Writes the averages of the deployment's runs of settings.channel that start in [from, to)
// (infinite ends: the deployment's), from the store beside the catalogue (computed there first
// where it lacks them, on `jobs` threads, 0: one a core) or, without a catalogue, computed for
// the file alone; read in slices of rows. The file is built in memory, as the level day files
// are (a write that fails for want of room then fails cleanly), and written through a temporary
// file and a rename: it takes memory of its size (4 bytes a level, 2 GB for thirty days of a
// 2 kHz channel at the default settings). An existing one is refused unless `overwrite`. Members
// whose samples cannot be read are NaN and listed in summary->failures. False with a text a person
// can act on in *error; nothing is left at `path` then.
bool writeDeploymentLtsaFile(const Deployment& deployment, const LtsaSettings& settings,
                             double from, double to, const Calibration& calibration,
                             Catalog* catalog, unsigned jobs, const std::string& path,
                             const LtsaFileInfo& info, bool overwrite, const Reporter& report,
                             LtsaFillSummary* summary, std::string* error);

} // namespace haru
