// The netCDF C API behind one lock: define the dimensions, variables and attributes, write the
// data, close, move into place; read back keys, bands and columns of levels.
#include "datasets/day_file.h"

#include "datasets/nc_file.h"

#include "recordings/output_file.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <hdf5.h>
#include <limits>
#include <memory>
#include <mutex>
#include <netcdf.h>
#include <netcdf_mem.h>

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

// The newline goes in front of each line after the first, so {"a", "b"} becomes "a\nb" without a
// trailing newline, and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += (all.empty() ? "" : "\n") + line;
    return all;
}

// The 119 follows from one-second segments starting every half second: (60 - 1) / 0.5 + 1. The
// text is fixed, so it has to be changed together with the method it describes.
constexpr const char* kMethodSummary =
    "One-minute power spectral densities in hybrid millidecade bands: Welch's method over "
    "one-second Hann segments with 50 % overlap (119 in a full minute), 1-Hz bands up to 434 Hz "
    "and millidecade bands above.";
constexpr const char* kStandardNameVocabulary = "CF Standard Name Table v79";
constexpr const char* kBoundsDimension = "nv";
constexpr int kBounds = 2;

// "P1D", "PT20M", "PT1H30M": the span of the file's minutes as ISO 8601 writes durations.
std::string isoDuration(int64_t seconds) {
    std::string text = "P";
    // Whole days take the short form, and so does 0, as "P0D". Otherwise 5400 seconds give 1 hour
    // and 1800 / 60 = 30 minutes, "PT1H30M". Hours are not split into days, so 25 hours are
    // "PT25H"; seconds below a whole minute would be dropped.
    if (seconds % kDaySeconds == 0) return text + std::to_string(seconds / kDaySeconds) + "D";
    const int64_t hours = seconds / 3600, minutes = seconds % 3600 / kMinuteSeconds;
    text += "T";
    if (hours > 0) text += std::to_string(hours) + "H";
    if (minutes > 0 || hours == 0) text += std::to_string(minutes) + "M";
    return text;
}

// With neither a position nor a depth known, this writes nothing and still succeeds; false means
// that writing an attribute failed.
bool defineGeospatial(NcFile& nc, const DayFileInfo& info) {
    const int g = NC_GLOBAL;
    const DeploymentMetadata* m = info.metadata;
    std::optional<GeoExtent> extent = info.tagged;
    // The deployment's position replaces the extent found in the tags instead of widening it. A
    // single point gives equal minimum and maximum.
    if (m != nullptr && m->position)
        extent = GeoExtent{m->position->latitude, m->position->latitude, m->position->longitude,
                           m->position->longitude};
    bool ok = true;
    if (extent)
        ok = nc.number(g, "geospatial_lat_min", extent->latitudeMin) &&
             nc.number(g, "geospatial_lat_max", extent->latitudeMax) &&
             nc.text(g, "geospatial_lat_units", "degrees_north") &&
             nc.number(g, "geospatial_lon_min", extent->longitudeMin) &&
             nc.number(g, "geospatial_lon_max", extent->longitudeMax) &&
             nc.text(g, "geospatial_lon_units", "degrees_east");
    // One depth serves as both ends of the vertical range. Positive is down, so the depth is
    // written without a change of sign.
    if (ok && m != nullptr && m->depth)
        ok = nc.number(g, "geospatial_vertical_min", *m->depth) &&
             nc.number(g, "geospatial_vertical_max", *m->depth) &&
             nc.text(g, "geospatial_vertical_units", "m") &&
             nc.text(g, "geospatial_vertical_positive", "down");
    return ok;
}

// Each step runs only if those before it succeeded, so nothing more is written after the first
// failure. It belongs to the define phase, which writeDayFile ends with nc_enddef.
bool defineGlobals(NcFile& nc, const MinuteLevels& levels, const Calibration& calibration,
                   const DayFileInfo& info) {
    const double start = double(levels.firstMinute);
    // Widened before the multiplication. The coverage end below is the end of the last minute, not
    // its start: a file of 1440 minutes ends 86400 seconds after it starts.
    const int64_t seconds = int64_t(levels.minutes()) * kMinuteSeconds;
    const int g = NC_GLOBAL;
    const int channel = int(info.channel);
    const DeploymentMetadata* m = info.metadata;
    // A summary from the deployment goes in front of the method's description and never replaces
    // it, so each file tells how its levels were made.
    const std::string summary = m == nullptr || m->text("summary").empty()
                                    ? kMethodSummary
                                    : m->text("summary") + " " + kMethodSummary;
    bool ok = nc.text(g, "Conventions", kConventions) && nc.text(g, "title", info.title) &&
              nc.text(g, "summary", summary) &&
              nc.text(g, "keywords",
                      "ocean sound, underwater acoustics, soundscape, hybrid millidecade, power "
                      "spectral density") &&
              nc.text(g, "standard_name_vocabulary", kStandardNameVocabulary);
    // Title and summary are skipped because they are written above, the title from info and the
    // summary with the method added; writing them again would replace those values.
    if (m != nullptr)
        for (const char* key : kMetadataTextKeys)
            if (std::string_view(key) != "title" && std::string_view(key) != "summary" &&
                !m->text(key).empty())
                ok = ok && nc.text(g, key, m->text(key));
    if (!info.dateCreated.empty()) ok = ok && nc.text(g, "date_created", info.dateCreated);
    ok = ok && defineGeospatial(nc, info) &&
         nc.text(g, "time_coverage_start", formatIsoUtc(start)) &&
         nc.text(g, "time_coverage_end", formatIsoUtc(start + double(seconds))) &&
         nc.text(g, "time_coverage_duration", isoDuration(seconds)) &&
         nc.text(g, "time_coverage_resolution", kTimeResolution) &&
         nc.number(g, "sample_rate", levels.sampleRate) &&
         nc.check(nc_put_att_int(nc.id(), g, "channel", NC_INT, 1, &channel), "write") &&
         nc.text(g, "calibration", calibration.description());
    // The attributes depend on the kind of calibration: volts and gain for a sensitivity or a
    // table, with the table's name added for the latter, and one number for an end-to-end value. A
    // relative calibration has only its description.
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
    // The key is what readDayFileKey reads back from a finished file. The sources are joined one
    // to a line.
    ok = ok && nc.text(g, "source", "haru") && nc.text(g, "source_files", joined(info.sources)) &&
         nc.text(g, "history", info.history) && nc.text(g, kKeyAttribute, info.key);
    if (m != nullptr && !m->empty()) ok = ok && nc.text(g, kMetadataAttribute, m->content);
    return ok;
}

// The netCDF ids that defineVariables hands to writeData. Ids start at 0, so -1 marks an optional
// variable that was not defined. The ids without an initialiser are always set when
// defineVariables succeeds.
struct Variables {
    int time, frequency, bounds, lower, upper, psd, flag, effort, sensitivity = -1;
    int tolFrequency = -1, tolBounds = -1, tol = -1;
    int broadLower = -1, broadUpper = -1, spl = -1;
};

// A band axis: its centres (the dimension's coordinate, with `bounds`) and edges.
bool defineBandAxis(NcFile& nc, const char* name, int dim, int nvDim, const char* longName,
                    int* centre, int* bounds) {
    const std::string boundsName = std::string(name) + "_bounds";
    // The order within the chain matters: nc.variable fills in the id that the attribute calls
    // after it use. The bounds variable has two values per band, linked to the axis by the
    // "bounds" attribute as the CF conventions ask.
    return nc.variable(name, NC_DOUBLE, {dim}, centre) &&
           nc.text(*centre, "standard_name", "sound_frequency") &&
           nc.text(*centre, "long_name", longName) && nc.text(*centre, "units", "Hz") &&
           nc.text(*centre, "bounds", boundsName) &&
           nc.variable(boundsName.c_str(), NC_DOUBLE, {dim, nvDim}, bounds) &&
           nc.text(*bounds, "long_name", "lower and upper edge of the band") &&
           nc.text(*bounds, "units", "Hz");
}

// NAME_lower(dim) and NAME_upper(dim): the bands' edges, a variable each.
bool defineEdges(NcFile& nc, const std::string& name, int dim, int* lower, int* upper) {
    // For the frequency axis these repeat what frequency_bounds holds, as plain one-dimensional
    // variables; readDayFileSummary reads the edges from them.
    return nc.variable((name + "_lower").c_str(), NC_DOUBLE, {dim}, lower) &&
           nc.text(*lower, "long_name", "lower edge of the band") &&
           nc.text(*lower, "units", "Hz") &&
           nc.variable((name + "_upper").c_str(), NC_DOUBLE, {dim}, upper) &&
           nc.text(*upper, "long_name", "upper edge of the band") && nc.text(*upper, "units", "Hz");
}

// A float variable of levels along time and a band dimension, chunked in whole days.
bool defineLevels(NcFile& nc, const char* name, int timeDim, int bandDim, std::size_t minutes,
                  std::size_t bands, const std::string& units, const char* longName,
                  const std::string& coordinates, int* var) {
    // NaN is the fill value, so a level that is missing or was never written reads as not a number
    // and cannot be mistaken for a measured one.
    const float fill = std::numeric_limits<float>::quiet_NaN();
    // A chunk spans all minutes and up to 64 bands. With 1440 minutes and 1000 bands it holds 1440
    // * 64 = 92160 floats, 368640 bytes, which is also the size given to the cache below. The
    // lower limit of 1 is there because netCDF refuses an empty chunk, and the band count caps it
    // because a chunk may not exceed a fixed dimension.
    const std::size_t chunks[2] = {std::max<std::size_t>(1, minutes),
                                   std::min(kChunkBands, std::max<std::size_t>(1, bands))};
    return nc.variable(name, NC_FLOAT, {timeDim, bandDim}, var) &&
           nc.check(nc_def_var_fill(nc.id(), *var, 0, &fill), "define") &&
           nc.check(nc_def_var_chunking(nc.id(), *var, NC_CHUNKED, chunks), "define") &&
           nc.check(nc_set_var_chunk_cache(nc.id(), *var, chunks[0] * chunks[1] * sizeof(float),
                                           kWriteCacheSlots, kWriteCachePreemption),
                    "define") &&
           nc.text(*var, "long_name", longName) && nc.text(*var, "units", units) &&
           nc.text(*var, "coordinates", coordinates);
}

// Lays the flags out like the levels of psd, with the same dimensions and chunks. Deflate runs at
// level 1 without the shuffle filter, which reorders the bytes within a value and so has nothing
// to do for values of one byte.
bool defineQualityFlag(NcFile& nc, int timeDim, int frequencyDim, std::size_t minutes,
                       std::size_t bands, const std::string& coordinates, int* var) {
    // CF readers pair these values by position with the words in kQualityFlagMeanings, so the
    // order here and there must agree, and the count of 4 given below must match the array.
    const signed char values[] = {int8_t(QualityFlag::good), int8_t(QualityFlag::notEvaluated),
                                  int8_t(QualityFlag::questionable), int8_t(QualityFlag::bad)};
    const std::size_t chunks[2] = {std::max<std::size_t>(1, minutes),
                                   std::min(kChunkBands, std::max<std::size_t>(1, bands))};
    // A minute's flag is the same in every band: deflate keeps the variable small, cheaply.
    return nc.variable("quality_flag", NC_BYTE, {timeDim, frequencyDim}, var) &&
           nc.check(nc_def_var_chunking(nc.id(), *var, NC_CHUNKED, chunks), "define") &&
           nc.check(nc_def_var_deflate(nc.id(), *var, 0, 1, 1), "define") &&
           nc.text(*var, "long_name", "quality of the level of the minute and band") &&
           nc.check(nc_put_att_schar(nc.id(), *var, "flag_values", NC_BYTE, 4, values), "write") &&
           nc.text(*var, "flag_meanings", kQualityFlagMeanings) &&
           nc.text(*var, "coordinates", coordinates);
}

// Defines the dimensions first, since each variable names them by id. The sensitivity, tol and spl
// variables are defined only when there is something to put in them; otherwise their ids stay at
// -1 and writeData passes over them.
bool defineVariables(NcFile& nc, const MinuteLevels& levels, const Calibration& calibration,
                     Variables& v) {
    int timeDim = 0, frequencyDim = 0, nvDim = 0;
    if (!nc.check(nc_def_dim(nc.id(), "time", levels.minutes(), &timeDim), "define") ||
        !nc.check(nc_def_dim(nc.id(), "frequency", levels.bands.size(), &frequencyDim), "define") ||
        !nc.check(nc_def_dim(nc.id(), kBoundsDimension, kBounds, &nvDim), "define"))
        return false;
    // The attribute may name only variables that exist, so sensitivity is listed under the same
    // condition, an absolute calibration, that defines it further down.
    const std::string coordinates =
        std::string("frequency_bounds frequency_lower frequency_upper") +
        (calibration.absolute() ? " sensitivity" : "");
    bool ok =
        nc.variable("time", NC_DOUBLE, {timeDim}, &v.time) &&
        nc.text(v.time, "standard_name", "time") &&
        nc.text(v.time, "long_name", "start of the minute") &&
        nc.text(v.time, "units", kTimeUnits) && nc.text(v.time, "calendar", "standard") &&
        nc.text(v.time, "axis", "T") &&
        defineBandAxis(nc, "frequency", frequencyDim, nvDim, "centre frequency of the band",
                       &v.frequency, &v.bounds) &&
        defineEdges(nc, "frequency", frequencyDim, &v.lower, &v.upper) &&
        defineLevels(nc, "psd", timeDim, frequencyDim, levels.minutes(), levels.bands.size(),
                     levels.unit, "power spectral density, the mean over the band and the minute",
                     coordinates, &v.psd) &&
        defineQualityFlag(nc, timeDim, frequencyDim, levels.minutes(), levels.bands.size(),
                          coordinates, &v.flag) &&
        nc.variable("effort", NC_FLOAT, {timeDim}, &v.effort) &&
        nc.text(v.effort, "long_name", "recorded seconds in the minute") &&
        nc.text(v.effort, "units", "s");
    // One value per frequency band, so that even a calibration given as a single number can be
    // read band by band.
    if (ok && calibration.absolute()) {
        ok = nc.variable("sensitivity", NC_FLOAT, {frequencyDim}, &v.sensitivity) &&
             nc.text(v.sensitivity, "long_name", "hydrophone sensitivity as applied") &&
             nc.text(v.sensitivity, "units", kSensitivityUnit);
        if (ok && calibration.kind() == Calibration::Kind::endToEnd)
            ok = nc.text(v.sensitivity, "comment",
                         "the end-to-end calibration written as the sensitivity that gives the "
                         "same levels with a full scale of 1 V and no gain");
    }
    // The decidecade bands get a dimension of their own but share nv, as their bounds are pairs
    // too.
    if (ok && levels.tolBands.size() > 0) {
        int tolDim = 0;
        ok = nc.check(nc_def_dim(nc.id(), "tol_frequency", levels.tolBands.size(), &tolDim),
                      "define") &&
             defineBandAxis(nc, "tol_frequency", tolDim, nvDim,
                            "nominal centre frequency of the decidecade band", &v.tolFrequency,
                            &v.tolBounds) &&
             defineLevels(nc, "tol", timeDim, tolDim, levels.minutes(), levels.tolBands.size(),
                          levels.levelUnit,
                          "decidecade band level, the mean-square sound pressure in the band",
                          "tol_frequency_bounds", &v.tol);
    }
    // These bands are told apart by their edges alone, so the dimension has no coordinate variable
    // and spl names the two edge variables as its coordinates.
    if (ok && !levels.broadband.empty()) {
        int broadDim = 0;
        ok = nc.check(nc_def_dim(nc.id(), "broadband", levels.broadband.size(), &broadDim),
                      "define") &&
             defineEdges(nc, "broadband", broadDim, &v.broadLower, &v.broadUpper) &&
             defineLevels(nc, "spl", timeDim, broadDim, levels.minutes(), levels.broadband.size(),
                          levels.levelUnit, "sound pressure level in the band",
                          "broadband_lower broadband_upper", &v.spl);
    }
    return ok;
}

// Puts the edges in pairs, the row order netCDF expects for a variable of bands by nv: lower {1,
// 2} and upper {2, 3} become {1, 2, 2, 3}.
std::vector<double> boundsOf(const FrequencyBands& b) {
    std::vector<double> bounds;
    for (std::size_t i = 0; i < b.size(); ++i) {
        bounds.push_back(b.lower[i]);
        bounds.push_back(b.upper[i]);
    }
    return bounds;
}

// Runs after nc_enddef and writes each variable whole. The nc_put_var calls take no length and
// read as many values as the dimensions hold, so each vector must match its dimensions;
// writeDayFile checks this for psd, effort, tol and spl beforehand.
bool writeData(NcFile& nc, const MinuteLevels& levels, const Calibration& calibration,
               const Variables& v) {
    const FrequencyBands& b = levels.bands;
    // An empty vector counts as written, since its data pointer may be null.
    const auto put = [&](int var, const std::vector<double>& values) {
        return values.empty() || nc.check(nc_put_var_double(nc.id(), var, values.data()), "write");
    };
    const auto putFloats = [&](int var, const std::vector<float>& values) {
        return values.empty() || nc.check(nc_put_var_float(nc.id(), var, values.data()), "write");
    };
    std::vector<signed char> flags;
    flags.reserve(levels.minutes() * b.size());
    // Repeats each minute's flag for every band, minute by minute as psd is laid out: 2 minutes of
    // 3 bands give a a a b b b. The quality comes from the minute's segment count alone.
    for (std::size_t m = 0; m < levels.minutes(); ++m)
        flags.insert(flags.end(), b.size(), int8_t(minuteQuality(levels.segments[m])));
    bool ok = put(v.time, levels.time) && put(v.frequency, b.centre) &&
              put(v.bounds, boundsOf(b)) && put(v.lower, b.lower) && put(v.upper, b.upper) &&
              putFloats(v.psd, levels.psd) &&
              nc.check(nc_put_var_schar(nc.id(), v.flag, flags.data()), "write") &&
              putFloats(v.effort, levels.effort);
    // The id is set only for an absolute calibration, and the dereference relies on
    // sensitivityDbAt having a value at every band centre in that case.
    if (ok && v.sensitivity >= 0) {
        std::vector<float> sensitivity;
        for (const double centre : b.centre)
            sensitivity.push_back(float(*calibration.sensitivityDbAt(centre)));
        ok = putFloats(v.sensitivity, sensitivity);
    }
    if (ok && v.tol >= 0)
        ok = put(v.tolFrequency, levels.tolBands.centre) &&
             put(v.tolBounds, boundsOf(levels.tolBands)) && putFloats(v.tol, levels.tol);
    // The edges lie in one struct per band, while the file has a variable for each edge, so they
    // are split into two columns first.
    if (ok && v.spl >= 0) {
        std::vector<double> lower, upper;
        for (const Broadband& band : levels.broadband) {
            lower.push_back(band.lower);
            upper.push_back(band.upper);
        }
        ok = put(v.broadLower, lower) && put(v.broadUpper, upper) && putFloats(v.spl, levels.spl);
    }
    return ok;
}

} // namespace

// Checks the levels, prepares the output, builds the netCDF file in memory under the lock, passes
// it to the output and commits. On any failure it returns false before the commit or because of
// it.
bool writeDayFile(const std::string& path, const MinuteLevels& levels,
                  const Calibration& calibration, const DayFileInfo& info, bool overwrite,
                  std::string* error) {
    // Every array must fit its dimensions before anything is created: 1440 minutes of 1000 bands
    // need exactly 1440000 psd values. Without decidecade or broadband bands the product is 0, so
    // tol or spl must then be empty.
    if (levels.minutes() == 0 || levels.bands.size() == 0 ||
        levels.psd.size() != levels.minutes() * levels.bands.size() ||
        levels.effort.size() != levels.minutes() || levels.segments.size() != levels.minutes() ||
        levels.tol.size() != levels.minutes() * levels.tolBands.size() ||
        levels.spl.size() != levels.minutes() * levels.broadband.size()) {
        *error = path + ": The levels are incomplete; nothing was written.";
        return false;
    }
    const std::unique_ptr<OutputFile> out = OutputFile::prepare("", path, overwrite, error);
    if (!out) {
        *error = path + ": " + *error;
        return false;
    }
    {
        // The inner scope frees the lock before the commit, so other threads need not wait for
        // that step. nc is declared after the lock and is therefore destroyed before it, which
        // keeps its cleanup under the lock.
        const auto lock = netcdfLock();
        NcFile nc(path, error);
        Variables v{};
        // netCDF's own order: create, define, end the definitions, then write the data. The first
        // step to fail skips the rest.
        if (!nc.createInMemory() || !defineGlobals(nc, levels, calibration, info) ||
            !defineVariables(nc, levels, calibration, v) ||
            !nc.check(nc_enddef(nc.id()), "define") || !writeData(nc, levels, calibration, v) ||
            !nc.finishInto(*out))
            return false;
    }
    if (!out->commit(error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

// Takes the time from SOURCE_DATE_EPOCH when it is set, the usual way to get the same bytes from
// repeated runs, and from the clock otherwise.
std::string dateCreatedNow() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    char* end = nullptr;
    const long long seconds = epoch != nullptr ? std::strtoll(epoch, &end, 10) : 0;
    // The whole text must be a number: an empty value or one such as "12x" falls back to the
    // clock. The end pointer is looked at only when the variable exists, as it stays null
    // otherwise.
    const bool given = epoch != nullptr && *epoch != '\0' && *end == '\0';
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double at = given ? double(seconds)
                            : double(std::chrono::duration_cast<std::chrono::seconds>(now).count());
    // Whole seconds: ISO 8601 to the hundredth as the coverage is written, its fraction zero.
    return formatIsoUtc(at);
}

// Reads a single attribute and none of the levels, so checking a file's key costs little more than
// opening it.
std::optional<std::string> readDayFileKey(const std::string& path, std::string* error) {
    const auto lock = netcdfLock();
    NcFile nc(path, error);
    if (!nc.open(path)) return std::nullopt;
    return nc.readText(NC_GLOBAL, kKeyAttribute);
}

// Reads the axes and the unit but not the levels; readDayFileLevels and dayFileStatistics use it
// to size their buffers. It takes the lock itself for the whole read.
std::optional<DayFileSummary> readDayFileSummary(const std::string& path, std::string* error) {
    const auto lock = netcdfLock();
    NcFile nc(path, error);
    if (!nc.open(path)) return std::nullopt;
    const auto minutes = nc.dimension("time");
    const auto bands = nc.dimension("frequency");
    if (!minutes || !bands) return std::nullopt;
    DayFileSummary s;
    s.minutes = *minutes;
    // The vectors get their length from the dimension before readDoubles fills them.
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

std::optional<DayFileLevels> readDayFileLevels(const std::string& path, std::string* error) {
    // Called before this function takes the lock, because readDayFileSummary takes and frees the
    // same lock. The file is therefore opened twice, first for the sizes and then for the data.
    std::optional<DayFileSummary> summary = readDayFileSummary(path, error);
    if (!summary) return std::nullopt;
    DayFileLevels levels;
    levels.bands = std::move(summary->bands);
    levels.time.resize(summary->minutes);
    // One row of bands per minute: the level of minute m and band b is at m * bands + b. The size
    // is set here because nc_get_var_float takes no length.
    levels.psd.resize(summary->minutes * levels.bands.size());
    const auto lock = netcdfLock();
    NcFile nc(path, error);
    int psd = 0;
    if (!nc.open(path) || !nc.readDoubles("time", levels.time) ||
        !nc.check(nc_inq_varid(nc.id(), "psd", &psd), "read") ||
        (!levels.psd.empty() &&
         !nc.check(nc_get_var_float(nc.id(), psd, levels.psd.data()), "read")))
        return std::nullopt;
    return levels;
}

// Goes through the files twice: first the summaries, to make sure that the files can be combined
// and to count their minutes, then the levels, a group of bands at a time, so that the whole set
// never has to be in memory at once.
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
        // No minutes recorded yet means this is the first file, whose bands and unit become the
        // reference. Later files must match its centres and unit exactly, because the columns are
        // joined by band index.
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
    // The total is the length each band's column reaches once every file is read, from which
    // bandsPerPass sets how many columns to hold together.
    std::size_t total = 0;
    for (const std::size_t m : minutes)
        total += m;
    const std::size_t bandCount = result.bands.size();
    // Fills the columns from band first onwards; their number says how many bands to read. Values
    // are appended in the order of paths, so each column runs through all files, minute after
    // minute.
    const BandColumnReader read = [&](std::size_t first, std::vector<std::vector<float>>& columns,
                                      std::string* readError) {
        std::vector<float> block;
        for (std::size_t f = 0; f < paths.size(); ++f) {
            // A window over all minutes and the wanted bands: first = 64 with 64 columns reads
            // bands 64 to 127. Such a window lies in a single chunk of each file, given the chunks
            // defineLevels sets.
            const std::size_t start[2] = {0, first}, count[2] = {minutes[f], columns.size()};
            block.resize(count[0] * count[1]);
            // Taken anew for each file, so other threads can use netCDF between two files.
            const auto lock = netcdfLock();
            NcFile nc(paths[f], readError);
            int psd = 0;
            if (!nc.open(paths[f]) || !nc.check(nc_inq_varid(nc.id(), "psd", &psd), "read") ||
                (!block.empty() &&
                 !nc.check(nc_get_vara_float(nc.id(), psd, start, count, block.data()), "read")))
                return false;
            // Turns rows of minutes into columns of bands: with 64 columns, minute 2 of band 5 is
            // block[2 * 64 + 5], the value at 133.
            for (std::size_t m = 0; m < count[0]; ++m)
                for (std::size_t b = 0; b < count[1]; ++b)
                    columns[b].push_back(block[m * count[1] + b]);
        }
        return true;
    };
    // levelStatistics calls read for the groups of bands and gets the caller's error to pass on.
    auto statistics = levelStatistics(bandCount, bandsPerPass(total), read, error);
    if (!statistics) return std::nullopt;
    result.bandStatistics = std::move(*statistics);
    return result;
}

} // namespace haru
