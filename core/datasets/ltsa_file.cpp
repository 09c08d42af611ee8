// The plan's coordinates defined first, then the levels written slice by slice as the store gives
// them.
#include "datasets/ltsa_file.h"

#include "datasets/day_file.h"
#include "datasets/nc_file.h"
#include "recordings/output_file.h"
#include "recordings/time_text.h"
#include "views/deployment_ltsa.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace haru {

namespace {

// Rows of levels held at once (a few days of averages of a 2 kHz channel).
constexpr std::size_t kSliceBytes = std::size_t(256) << 20;
// A full chunk is 4096 rows of 256 bins at 4 bytes each, so 4 MiB; define() clamps both sides to
// the size of the array.
constexpr std::size_t kChunkRows = 4096, kChunkBins = 256;

// The netCDF ids that define() fills in. Zero is a valid variable id, so -1 is what marks a file
// without sensitivities.
struct Variables {
    int time = 0, frequency = 0, psd = 0, effort = 0, sensitivity = -1;
};

// Declares the whole file before a level is written: global attributes, then the dimensions, then
// the variables, which need the dimensions' ids. The calls are chained with &&, so the first
// failure stops the rest and its text stays in *error.
bool define(NcFile& nc, const LtsaArrayPlan& plan, const LtsaSettings& settings,
            const Calibration& calibration, const Deployment& deployment, const LtsaFileInfo& info,
            Variables& v) {
    const int g = NC_GLOBAL;
    int timeDim = 0, frequencyDim = 0;
    const int channel = int(settings.channel);
    std::string sources;
    for (const Member& m : deployment.members())
        sources += (sources.empty() ? "" : "\n") + m.path;
    // The last average's start plus its recorded seconds: 1000 and 60 give 1060. The plan must
    // hold at least one row, as back() on an empty vector is undefined.
    const double end = plan.times.back() + double(plan.efforts.back());
    // netCDF refuses a chunk longer than its fixed dimension, so a plan of 100 rows gets chunks of
    // 100 rows, not 4096.
    const std::size_t chunks[2] = {std::min(kChunkRows, plan.rows()),
                                   std::min(kChunkBins, plan.columns())};
    // With NaN as the fill value, a row of psd that no slice writes reads as NaN, like the row of
    // a break.
    const float fill = std::numeric_limits<float>::quiet_NaN();
    bool ok =
        nc.text(g, "Conventions", kConventions) && nc.text(g, "title", info.title) &&
        nc.text(
            g, "summary",
            "Long-term spectral average: each row the mean power spectral density of the "
            "whole Hann-windowed transforms (no overlap) in an average's seconds, cut from "
            "the start of each continuous run; a row of NaN at each break in the recordings.") &&
        nc.text(g, "keywords",
                "ocean sound, underwater acoustics, soundscape, long-term spectral "
                "average, power spectral density") &&
        nc.text(g, "time_coverage_start", formatIsoUtc(plan.times.front())) &&
        nc.text(g, "time_coverage_end", formatIsoUtc(end)) &&
        nc.number(g, "sample_rate", plan.geometry.sampleRate) &&
        nc.check(nc_put_att_int(nc.id(), g, "channel", NC_INT, 1, &channel), "write") &&
        nc.number(g, "average_seconds", settings.average) &&
        nc.number(g, "resolution_hz", plan.geometry.binWidth()) &&
        nc.text(g, "calibration", calibration.description()) && nc.text(g, "source", "haru") &&
        nc.text(g, "source_files", sources) && nc.text(g, "history", info.history) &&
        nc.check(nc_def_dim(nc.id(), "time", plan.rows(), &timeDim), "define") &&
        nc.check(nc_def_dim(nc.id(), "frequency", plan.columns(), &frequencyDim), "define") &&
        nc.variable("time", NC_DOUBLE, {timeDim}, &v.time) &&
        nc.text(v.time, "standard_name", "time") &&
        nc.text(v.time, "long_name", "start of the average") &&
        nc.text(v.time, "units", kTimeUnits) && nc.text(v.time, "calendar", "standard") &&
        nc.text(v.time, "axis", "T") &&
        nc.variable("frequency", NC_DOUBLE, {frequencyDim}, &v.frequency) &&
        nc.text(v.frequency, "standard_name", "sound_frequency") &&
        nc.text(v.frequency, "long_name", "centre frequency of the bin") &&
        nc.text(v.frequency, "units", "Hz") &&
        nc.variable("psd", NC_FLOAT, {timeDim, frequencyDim}, &v.psd) &&
        nc.check(nc_def_var_fill(nc.id(), v.psd, 0, &fill), "define") &&
        nc.check(nc_def_var_chunking(nc.id(), v.psd, NC_CHUNKED, chunks), "define") &&
        nc.text(v.psd, "long_name", "mean power spectral density of the average") &&
        nc.text(v.psd, "units", calibration.psdUnit()) &&
        nc.variable("effort", NC_FLOAT, {timeDim}, &v.effort) &&
        nc.text(v.effort, "long_name", "recorded seconds the average stands for") &&
        nc.text(v.effort, "units", "s");
    // Without an absolute calibration v.sensitivity keeps its -1, and the writer then skips the
    // values too.
    if (ok && calibration.absolute())
        ok = nc.variable("sensitivity", NC_FLOAT, {frequencyDim}, &v.sensitivity) &&
             nc.text(v.sensitivity, "long_name", "hydrophone sensitivity as applied") &&
             nc.text(v.sensitivity, "units", kSensitivityUnit);
    return ok && nc.check(nc_enddef(nc.id()), "define");
}

// The plan's members in slices of at most kSliceBytes of rows (one member at least), each with
// its rows from the first member's to the last one's end.
struct Slice {
    // Half-open ranges: endMember and endRow are one past the last, and the rows count from the
    // start of the whole plan.
    std::size_t firstMember, endMember, firstRow, endRow;
};
std::vector<Slice> slicesOf(const LtsaArrayPlan& plan) {
    std::vector<Slice> slices;
    const std::size_t rowBytes = plan.columns() * sizeof(float);
    for (std::size_t m = 0; m < plan.members.size();) {
        Slice s{m, m, plan.members[m].row, plan.members[m].row};
        // The first member is taken whatever its size; otherwise one larger than kSliceBytes would
        // never be passed and the outer loop would not end. Later ones join while the rows from
        // firstRow on still fit. At 1001 bins a row is 4004 bytes, so 67041 rows fit: adjoining
        // members of 30000 rows each go two to a slice.
        while (s.endMember < plan.members.size() &&
               (s.endMember == m ||
                (plan.members[s.endMember].row + plan.members[s.endMember].count - s.firstRow) *
                        rowBytes <=
                    kSliceBytes)) {
            s.endRow = plan.members[s.endMember].row + plan.members[s.endMember].count;
            ++s.endMember;
        }
        // Rows of the plan that follow the last member's own go with the last slice, so the slices
        // reach the end of the array.
        if (s.endMember == plan.members.size()) s.endRow = plan.rows();
        slices.push_back(s);
        m = s.endMember;
    }
    return slices;
}

} // namespace

// Plans the rows, brings the store up to date, then reads the levels slice by slice into a netCDF
// file in memory. Its bytes go to `out`, and commit() moves them into place last, so a failure at
// an earlier step puts no partial file at `path`.
bool writeDeploymentLtsaFile(const Deployment& deployment, const LtsaSettings& settings,
                             double from, double to, const Calibration& calibration,
                             Catalog* catalog, unsigned jobs, const std::string& path,
                             const LtsaFileInfo& info, bool overwrite, const Reporter& report,
                             LtsaFillSummary* summary, std::string* error) {
    std::vector<ChannelRun> runs;
    LtsaArrayPlan plan;
    if (!ltsaRunsFor(deployment, settings, from, to, report, &runs, error) ||
        !planLtsaArray(runs, settings, from, to, &plan, error))
        return false;
    std::unique_ptr<LtsaStore> store;
    // Without a catalogue the store stays null, and the levels are computed for this file alone.
    if (catalog != nullptr) store = openLtsaStore(*catalog, report, "file");
    const int threads = threadsFor(jobs);
    LtsaFillSummary filled;
    // The store brought up to date for the whole span first, on every thread.
    if (store && !fillLtsaCache(runs, settings, plan.times.front(), plan.times.back() + 1, *store,
                                threads, nullptr, error, &filled))
        return false;
    // Prepared before the netCDF work, so that a refused path is reported before the file is built
    // in memory.
    const std::unique_ptr<OutputFile> out = OutputFile::prepare("", path, overwrite, error);
    if (!out) {
        *error = path + ": " + *error;
        return false;
    }
    std::vector<LtsaFailure> failures;
    {
        // The lock is declared before nc, so nc is destroyed first and the abort after a failure
        // still runs under the lock. The block closes before commit(), which therefore does not
        // hold up other users of netCDF.
        const auto lock = netcdfLock();
        NcFile nc(path, error, "LTSA file");
        Variables v;
        if (!nc.createInMemory() || !define(nc, plan, settings, calibration, deployment, info, v) ||
            !nc.check(nc_put_var_double(nc.id(), v.time, plan.times.data()), "write") ||
            !nc.check(nc_put_var_double(nc.id(), v.frequency, plan.frequencies.data()), "write") ||
            !nc.check(nc_put_var_float(nc.id(), v.effort, plan.efforts.data()), "write"))
            return false;
        if (v.sensitivity >= 0) {
            std::vector<float> sensitivity;
            for (const double f : plan.frequencies)
                sensitivity.push_back(float(calibration.sensitivityDbAt(f).value_or(0)));
            if (!nc.check(nc_put_var_float(nc.id(), v.sensitivity, sensitivity.data()), "write"))
                return false;
        }
        std::vector<float> levels;
        for (const Slice& s : slicesOf(plan)) {
            // A plan of this slice alone, with its rows counted from 0, so that `levels` needs
            // room for the slice and not for the whole span.
            LtsaArrayPlan part;
            part.geometry = plan.geometry;
            part.frequencies = plan.frequencies;
            part.members.assign(plan.members.begin() + std::ptrdiff_t(s.firstMember),
                                plan.members.begin() + std::ptrdiff_t(s.endMember));
            // With firstRow 60000, a member at row 60000 moves to 0 and one at 75000 to 15000. The
            // times and efforts are cut to the same rows, but the times keep their absolute
            // values.
            for (auto& m : part.members)
                m.row -= s.firstRow;
            part.times.assign(plan.times.begin() + std::ptrdiff_t(s.firstRow),
                              plan.times.begin() + std::ptrdiff_t(s.endRow));
            part.efforts.assign(plan.efforts.begin() + std::ptrdiff_t(s.firstRow),
                                plan.efforts.begin() + std::ptrdiff_t(s.endRow));
            levels.resize(part.rows() * part.columns());
            LtsaFillSummary read;
            if (!fillLtsaArray(runs, part, settings, calibration, store.get(), threads,
                               levels.data(), &read, error, store ? &filled : nullptr))
                return false;
            failures.insert(failures.end(), read.failures.begin(), read.failures.end());
            // Puts the slice back at its place in the file: the write starts at firstRow of the
            // whole plan and covers all bins.
            const std::size_t start[2] = {s.firstRow, 0}, count[2] = {part.rows(), part.columns()};
            if (!nc.check(nc_put_vara_float(nc.id(), v.psd, start, count, levels.data()), "write"))
                return false;
        }
        if (!nc.finishInto(*out)) return false;
    }
    if (!out->commit(error)) {
        *error = path + ": " + *error;
        return false;
    }
    // A store is opened only when a catalogue was given, so `catalog` is not null here.
    if (store) indexLtsaStore(*catalog, *store, report);
    // Reached only after the commit, so a false return leaves *summary as it was. The failures
    // listed are those met while reading the slices, which replace the list in `filled`.
    if (summary != nullptr) {
        *summary = filled;
        std::sort(failures.begin(), failures.end(), [](const LtsaFailure& a, const LtsaFailure& b) {
            return std::pair(a.run, a.member) < std::pair(b.run, b.member);
        });
        // std::unique drops only equal neighbours, hence the sort first: equal failures of run 0,
        // member 3 on either side of one of member 1 come together and leave one.
        failures.erase(std::unique(failures.begin(), failures.end()), failures.end());
        summary->failures = std::move(failures);
    }
    return true;
}

} // namespace haru
