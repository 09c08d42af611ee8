// The netCDF C API behind one lock: define the dimensions, variables and attributes, write the
// data, close, move into place; read back keys, bands and columns of levels.
#include "datasets/day_file.h"

#include "recordings/output_file.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <cmath>
#include <hdf5.h>
#include <limits>
#include <mutex>
#include <netcdf.h>

namespace haru {

namespace {

// psd is stored in chunks of whole days of this many bands; reading a few bands of many files
// then touches few chunks. The chunks are not compressed: the levels are noisy floats that deflate
// shrinks by less than half, at the price of most of the time a file takes to write, and days
// written on many threads wait for each other's writing.
constexpr std::size_t kChunkBands = 64;
// While writing, the chunk cache holds one chunk, evicted as soon as it is complete: the levels
// are written once, in order, and a larger cache would only hold a copy of them.
constexpr std::size_t kWriteCacheSlots = 7;
constexpr float kWriteCachePreemption = 1;

// The netCDF library is used under one lock. HDF5 beneath it prints its own error stack (where
// netCDF looks for an attribute that a file lacks, say) unless told not to, and the telling holds
// for the thread it was given on: every thread that takes the lock is told once.
std::unique_lock<std::mutex> netcdfLock() {
    static std::mutex mutex;
    std::unique_lock lock(mutex);
    thread_local const bool quiet = H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr) >= 0;
    (void)quiet;
    return lock;
}

// An open netCDF file that closes itself; every call's status checked and turned into a text.
class NcFile {
  public:
    NcFile(std::string name, std::string* error) : name_(std::move(name)), error_(error) {}
    ~NcFile() {
        if (id_ >= 0) nc_close(id_);
    }
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    bool create(const std::string& path) {
        return check(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_), "create");
    }
    bool open(const std::string& path) {
        return check(nc_open(path.c_str(), NC_NOWRITE, &id_), "open");
    }
    bool close() {
        const int id = id_;
        id_ = -1;
        return check(nc_close(id), "finish");
    }
    int id() const { return id_; }

    bool check(int status, const char* doing) {
        if (status == NC_NOERR) return true;
        *error_ = name_ + ": Cannot " + doing + " the level file: " + nc_strerror(status);
        return false;
    }
    bool fail(const std::string& text) {
        *error_ = name_ + ": " + text;
        return false;
    }

    bool text(int var, const char* name, const std::string& value) {
        return check(nc_put_att_text(id_, var, name, value.size(), value.c_str()), "write");
    }
    bool number(int var, const char* name, double value) {
        return check(nc_put_att_double(id_, var, name, NC_DOUBLE, 1, &value), "write");
    }
    bool variable(const char* name, nc_type type, std::initializer_list<int> dims, int* var) {
        const std::vector<int> ids(dims);
        return check(nc_def_var(id_, name, type, int(ids.size()), ids.data(), var), "define");
    }

    std::optional<std::string> readText(int var, const char* name) {
        std::size_t length = 0;
        if (!check(nc_inq_attlen(id_, var, name, &length), "read")) return std::nullopt;
        std::string value(length, '\0');
        if (!check(nc_get_att_text(id_, var, name, value.data()), "read")) return std::nullopt;
        return value;
    }
    std::optional<std::size_t> dimension(const char* name) {
        int dim = 0;
        std::size_t length = 0;
        if (!check(nc_inq_dimid(id_, name, &dim), "read") ||
            !check(nc_inq_dimlen(id_, dim, &length), "read"))
            return std::nullopt;
        return length;
    }
    bool readDoubles(const char* name, std::vector<double>& values) {
        int var = 0;
        return check(nc_inq_varid(id_, name, &var), "read") &&
               check(nc_get_var_double(id_, var, values.data()), "read");
    }

  private:
    std::string name_;
    std::string* error_;
    int id_ = -1;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += (all.empty() ? "" : "\n") + line;
    return all;
}

bool defineGlobals(NcFile& nc, const MinuteLevels& levels, const Calibration& calibration,
                   const DayFileInfo& info) {
    const double start = double(levels.firstMinute);
    const double end = start + double(levels.minutes()) * kMinuteSeconds;
    const int g = NC_GLOBAL;
    const int channel = int(info.channel);
    bool ok = nc.text(g, "Conventions", kConventions) && nc.text(g, "title", info.title) &&
              nc.text(g, "summary",
                      "One-minute power spectral densities in hybrid millidecade bands: Welch's "
                      "method over one-second Hann segments with 50 % overlap (119 in a full "
                      "minute), 1-Hz bands up to 434 Hz and millidecade bands above.") &&
              nc.text(g, "keywords",
                      "ocean sound, underwater acoustics, soundscape, hybrid millidecade, power "
                      "spectral density") &&
              nc.text(g, "time_coverage_start", formatIsoUtc(start)) &&
              nc.text(g, "time_coverage_end", formatIsoUtc(end)) &&
              nc.text(g, "time_coverage_resolution", kTimeResolution) &&
              nc.number(g, "sample_rate", levels.sampleRate) &&
              nc.check(nc_put_att_int(nc.id(), g, "channel", NC_INT, 1, &channel), "write") &&
              nc.text(g, "calibration", calibration.description());
    switch (calibration.kind()) {
    case Calibration::Kind::relative:
        break;
    case Calibration::Kind::sensitivity:
    case Calibration::Kind::table:
        ok = ok && nc.number(g, "full_scale_volts", calibration.fullScaleVolts()) &&
             nc.number(g, "gain_db", calibration.gainDb());
        if (calibration.kind() == Calibration::Kind::table)
            ok = ok && nc.text(g, "sensitivity_table", calibration.tableName());
        break;
    case Calibration::Kind::endToEnd:
        ok = ok && nc.number(g, "end_to_end_db", calibration.endToEndDb());
        break;
    }
    return ok && nc.text(g, "source", "haru") && nc.text(g, "source_files", joined(info.sources)) &&
           nc.text(g, "history", info.history) && nc.text(g, kKeyAttribute, info.key);
}

struct Variables {
    int time, frequency, lower, upper, psd, effort, sensitivity = -1;
};

bool defineVariables(NcFile& nc, const MinuteLevels& levels, const Calibration& calibration,
                     Variables& v) {
    int timeDim = 0, frequencyDim = 0;
    if (!nc.check(nc_def_dim(nc.id(), "time", levels.minutes(), &timeDim), "define") ||
        !nc.check(nc_def_dim(nc.id(), "frequency", levels.bands.size(), &frequencyDim), "define"))
        return false;
    const float fill = std::numeric_limits<float>::quiet_NaN();
    const std::size_t chunks[2] = {
        std::max<std::size_t>(1, levels.minutes()),
        std::min(kChunkBands, std::max<std::size_t>(1, levels.bands.size()))};
    bool ok = nc.variable("time", NC_DOUBLE, {timeDim}, &v.time) &&
              nc.text(v.time, "standard_name", "time") &&
              nc.text(v.time, "long_name", "start of the minute") &&
              nc.text(v.time, "units", kTimeUnits) && nc.text(v.time, "calendar", "standard") &&
              nc.text(v.time, "axis", "T") &&
              nc.variable("frequency", NC_DOUBLE, {frequencyDim}, &v.frequency) &&
              nc.text(v.frequency, "standard_name", "sound_frequency") &&
              nc.text(v.frequency, "long_name", "centre frequency of the band") &&
              nc.text(v.frequency, "units", "Hz") &&
              nc.variable("frequency_lower", NC_DOUBLE, {frequencyDim}, &v.lower) &&
              nc.text(v.lower, "long_name", "lower edge of the band") &&
              nc.text(v.lower, "units", "Hz") &&
              nc.variable("frequency_upper", NC_DOUBLE, {frequencyDim}, &v.upper) &&
              nc.text(v.upper, "long_name", "upper edge of the band") &&
              nc.text(v.upper, "units", "Hz") &&
              nc.variable("psd", NC_FLOAT, {timeDim, frequencyDim}, &v.psd) &&
              nc.check(nc_def_var_fill(nc.id(), v.psd, 0, &fill), "define") &&
              nc.check(nc_def_var_chunking(nc.id(), v.psd, NC_CHUNKED, chunks), "define") &&
              nc.check(nc_set_var_chunk_cache(nc.id(), v.psd, chunks[0] * chunks[1] * sizeof(float),
                                              kWriteCacheSlots, kWriteCachePreemption),
                       "define") &&
              nc.text(v.psd, "long_name",
                      "power spectral density, the mean over the band and the minute") &&
              nc.text(v.psd, "units", levels.unit) &&
              nc.variable("effort", NC_FLOAT, {timeDim}, &v.effort) &&
              nc.text(v.effort, "long_name", "recorded seconds in the minute") &&
              nc.text(v.effort, "units", "s");
    if (ok && calibration.absolute()) {
        ok = nc.variable("sensitivity", NC_FLOAT, {frequencyDim}, &v.sensitivity) &&
             nc.text(v.sensitivity, "long_name", "hydrophone sensitivity as applied") &&
             nc.text(v.sensitivity, "units", kSensitivityUnit);
        if (ok && calibration.kind() == Calibration::Kind::endToEnd)
            ok = nc.text(v.sensitivity, "comment",
                         "the end-to-end calibration written as the sensitivity that gives the "
                         "same levels with a full scale of 1 V and no gain");
    }
    return ok;
}

bool writeData(NcFile& nc, const MinuteLevels& levels, const Calibration& calibration,
               const Variables& v) {
    const FrequencyBands& b = levels.bands;
    const auto put = [&](int var, const std::vector<double>& values) {
        return values.empty() || nc.check(nc_put_var_double(nc.id(), var, values.data()), "write");
    };
    const auto putFloats = [&](int var, const std::vector<float>& values) {
        return values.empty() || nc.check(nc_put_var_float(nc.id(), var, values.data()), "write");
    };
    bool ok = put(v.time, levels.time) && put(v.frequency, b.centre) && put(v.lower, b.lower) &&
              put(v.upper, b.upper) && putFloats(v.psd, levels.psd) &&
              putFloats(v.effort, levels.effort);
    if (ok && v.sensitivity >= 0) {
        std::vector<float> sensitivity;
        for (const double centre : b.centre)
            sensitivity.push_back(float(*calibration.sensitivityDbAt(centre)));
        ok = putFloats(v.sensitivity, sensitivity);
    }
    return ok;
}

} // namespace

bool writeDayFile(const std::string& path, const MinuteLevels& levels,
                  const Calibration& calibration, const DayFileInfo& info, bool overwrite,
                  std::string* error) {
    if (levels.minutes() == 0 || levels.bands.size() == 0 ||
        levels.psd.size() != levels.minutes() * levels.bands.size() ||
        levels.effort.size() != levels.minutes()) {
        *error = path + ": The levels are incomplete; nothing was written.";
        return false;
    }
    const std::unique_ptr<OutputFile> out = OutputFile::prepare("", path, overwrite, error);
    if (!out) {
        *error = path + ": " + *error;
        return false;
    }
    {
        const auto lock = netcdfLock();
        NcFile nc(path, error);
        Variables v{};
        if (!nc.create(out->temporaryPath()) || !defineGlobals(nc, levels, calibration, info) ||
            !defineVariables(nc, levels, calibration, v) ||
            !nc.check(nc_enddef(nc.id()), "define") || !writeData(nc, levels, calibration, v) ||
            !nc.close())
            return false;
    }
    if (!out->commit(error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

std::optional<std::string> readDayFileKey(const std::string& path, std::string* error) {
    const auto lock = netcdfLock();
    NcFile nc(path, error);
    if (!nc.open(path)) return std::nullopt;
    return nc.readText(NC_GLOBAL, kKeyAttribute);
}

std::optional<DayFileSummary> readDayFileSummary(const std::string& path, std::string* error) {
    const auto lock = netcdfLock();
    NcFile nc(path, error);
    if (!nc.open(path)) return std::nullopt;
    const auto minutes = nc.dimension("time");
    const auto bands = nc.dimension("frequency");
    if (!minutes || !bands) return std::nullopt;
    DayFileSummary s;
    s.minutes = *minutes;
    s.bands.centre.resize(*bands);
    s.bands.lower.resize(*bands);
    s.bands.upper.resize(*bands);
    int psd = 0;
    if (!nc.readDoubles("frequency", s.bands.centre) ||
        !nc.readDoubles("frequency_lower", s.bands.lower) ||
        !nc.readDoubles("frequency_upper", s.bands.upper) ||
        !nc.check(nc_inq_varid(nc.id(), "psd", &psd), "read"))
        return std::nullopt;
    auto unit = nc.readText(psd, "units");
    if (!unit) return std::nullopt;
    s.unit = std::move(*unit);
    return s;
}

std::optional<LevelFileStatistics> dayFileStatistics(const std::vector<std::string>& paths,
                                                     std::string* error) {
    if (paths.empty()) {
        *error = "No level files to take statistics of.";
        return std::nullopt;
    }
    std::vector<std::size_t> minutes;
    LevelFileStatistics result;
    for (const std::string& path : paths) {
        auto summary = readDayFileSummary(path, error);
        if (!summary) return std::nullopt;
        if (minutes.empty()) {
            result.bands = summary->bands;
            result.unit = summary->unit;
        } else if (summary->bands.centre != result.bands.centre || summary->unit != result.unit) {
            *error = path + ": The level file holds other bands or units than " + paths.front() +
                     "; statistics need files of one sample rate and calibration.";
            return std::nullopt;
        }
        minutes.push_back(summary->minutes);
    }
    std::size_t total = 0;
    for (const std::size_t m : minutes)
        total += m;
    const std::size_t bandCount = result.bands.size();
    const BandColumnReader read = [&](std::size_t first, std::vector<std::vector<float>>& columns,
                                      std::string* readError) {
        std::vector<float> block;
        for (std::size_t f = 0; f < paths.size(); ++f) {
            const std::size_t start[2] = {0, first}, count[2] = {minutes[f], columns.size()};
            block.resize(count[0] * count[1]);
            const auto lock = netcdfLock();
            NcFile nc(paths[f], readError);
            int psd = 0;
            if (!nc.open(paths[f]) || !nc.check(nc_inq_varid(nc.id(), "psd", &psd), "read") ||
                (!block.empty() &&
                 !nc.check(nc_get_vara_float(nc.id(), psd, start, count, block.data()), "read")))
                return false;
            for (std::size_t m = 0; m < count[0]; ++m)
                for (std::size_t b = 0; b < count[1]; ++b)
                    columns[b].push_back(block[m * count[1] + b]);
        }
        return true;
    };
    auto statistics = levelStatistics(bandCount, bandsPerPass(total), read, error);
    if (!statistics) return std::nullopt;
    result.bandStatistics = std::move(*statistics);
    return result;
}

} // namespace haru
