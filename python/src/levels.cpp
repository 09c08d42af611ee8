/*
 * Gives Python the making of sound levels: day files made whole or from parts, levels of a span in
 * memory, percentiles over the days, and the texts and command line that go with them. Each
 * function gathers its arguments into C++ settings, runs the computation without the GIL and
 * returns a record or dict. A day can be split: dayParts cuts it, dayPart computes one piece, the
 * piece travels as a pickled tuple of bytes, and dayFromParts writes the file. The functions that
 * write day files or percentiles reach them through library(), which must be called while the GIL
 * is held.
 */
#include "levels.h"

#include "deployment.h"
#include "errors.h"
#include "messages.h"
#include "records.h"

#include "analysis/calibration.h"
#include "base/command_text.h"
#include "levels/day_parts.h"
#include "levels/levels_command.h"
#include "levels/levels_days.h"
#include "levels/levels_library.h"
#include "levels/levels_summary.h"
#include "levels/span_levels.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace haru_python {

namespace {

using haru::DayOutcome;

using Bands = std::vector<std::pair<double, double>>;

// The products asked for besides the hybrid millidecade levels.
haru::LevelProducts products(bool decidecades, const Bands& broadband) {
    // Raises ValueError at the first band that cannot be used, so callers reach the computation
    // only with bands that passed both checks below.
    haru::LevelProducts p;
    p.decidecades = decidecades;
    for (const auto& [lower, upper] : broadband) {
        std::string error;
        std::string text = haru::broadbandText({lower, upper});
        // Each band is checked twice: its text must be one the parser takes, and its numbers must
        // run upwards from zero. The numeric test is written as a negation so that NaN, which
        // fails every comparison, is refused too. The pair (100, 50) fails it because 100 < 50 is
        // false. The general message is used when the parser left no text of its own.
        if (!haru::parseBroadband(text, &error) || !(lower >= 0 && lower < upper))
            throw py::value_error(error.empty() ? "A band runs upwards from 0 Hz or more." : error);
        // The numbers as given are kept, not those read back from the text, so nothing is lost to
        // the way the text is rounded.
        p.broadband.push_back({lower, upper});
    }
    return p;
}

// The period of "hour" or "day"; none for "".
haru::PercentilePeriod periodOf(const std::string& by) {
    // The empty text is handled first because it stands for no period here and is not put to the
    // check. Any other text must pass the check before the lookup, so a word such as week raises
    // ValueError with a message that starts with "by: ".
    if (by.empty()) return haru::PercentilePeriod::none;
    if (const auto problem = haru::percentilePeriodProblem(by))
        throw py::value_error("by: " + *problem);
    return haru::kPercentilePeriods.at(by);
}

// The settings a deployment's levels are made with (levels/levels_days.h).
haru::LevelsSettings levelsSettings(const haru::Calibration& calibration, unsigned channel,
                                    double from, double to, std::string name, std::string history,
                                    bool force, const haru::DeploymentMetadata* metadata = nullptr,
                                    const haru::LevelProducts& made = {}) {
    // The one place where the arguments become settings, so that levelsForDay, dayPart and
    // dayFromParts describe a day's file alike for the same arguments. A null metadata pointer,
    // which is what None from Python becomes, leaves the settings' own default metadata. Metadata
    // and products are copied, so the settings do not depend on the caller's objects.
    haru::LevelsSettings settings;
    settings.calibration = calibration;
    settings.products = made;
    if (metadata != nullptr) settings.metadata = *metadata;
    settings.channel = channel;
    settings.from = from;
    settings.to = to;
    settings.name = std::move(name);
    settings.history = std::move(history);
    settings.force = force;
    return settings;
}

// A library that cannot be had becomes a HaruError with its reason. Raising needs the GIL, so
// callers fetch the reference first and use it inside the released block.
const haru::LevelsLibrary& library() {
    std::string error;
    const haru::LevelsLibrary* functions = haru::levelsLibrary(&error);
    if (functions == nullptr) raiseHaruError(error, py::none());
    return *functions;
}

// LevelsDays(refusal, days): why the levels cannot be made at all (None when they can), and the
// days as LevelsDay(day_start, path of its file in `directory`).
py::object levelsDays(const Deployment& deployment, const py::object& directory,
                      const std::string& prefix, unsigned channel, double from, double to,
                      bool channelsFromZero) {
    // Calibration, name, history and products are left at their defaults, since this call only
    // lists the days and asks whether they can be made; it makes no file.
    haru::LevelsSettings settings =
        levelsSettings(haru::Calibration(), channel, from, to, {}, {}, false);
    settings.channelsFromZero = channelsFromZero;
    const std::string where = pathBytes(directory);
    std::vector<haru::LevelsDay> days;
    std::optional<std::string> refusal;
    {
        const py::gil_scoped_release released;
        days = haru::levelsDays(deployment.get(), settings, where, prefix);
        // The refusal is worked out from the days just listed, so the two calls must stay in this
        // order. Both results are plain C++ values, turned into Python objects only after the
        // block.
        refusal = haru::levelsRefusal(deployment.get(), settings, days);
    }
    py::list list;
    for (const haru::LevelsDay& day : days)
        list.append(record("LevelsDay", day.dayStart, Messages::fsText(day.path)));
    // A refusal does not raise: the record carries it beside the list of days. Both branches are
    // wrapped as py::object because the conditional needs a single type.
    return record("LevelsDays", refusal ? py::object(py::str(*refusal)) : py::object(py::none()),
                  list);
}

// DayResult(outcome, error, replaced) of a day's file made at `output` by make(error) without the
// GIL: `replaced` when it was written where a file stood that it was not forced to rewrite.
template <class Make>
py::object dayResult(const std::string& output, bool force, const Make& make) {
    // The shared frame of levelsForDay and dayFromParts. The callable runs without the GIL and so
    // must use C++ values only. The outcome starts as Failed and is replaced by what the callable
    // returns.
    std::string error;
    DayOutcome outcome = DayOutcome::Failed;
    bool existed = false;
    {
        const py::gil_scoped_release released;
        struct stat s {};
        // The file is looked for before it is made, because afterwards a new file and a replaced
        // one would look the same. When force is set the look is skipped and replaced stays false.
        existed = !force && ::stat(output.c_str(), &s) == 0;
        outcome = make(&error);
    }
    // With a file already there and force off, Written gives replaced true, while Current and
    // Failed give false. Written where no file stood also gives false.
    return record("DayResult", outcome, error, outcome == DayOutcome::Written && existed);
}

// DayResult(outcome, error, replaced): one day's file made at `path` on this thread, written,
// current (left as it was) or failed with the reason; `replaced` when the file written replaced
// one made from other recordings or settings.
py::object levelsForDay(const Deployment& deployment, int64_t dayStart, const py::object& path,
                        const haru::Calibration& calibration, unsigned channel, double from,
                        double to, const std::string& name, const std::string& history, bool force,
                        const haru::DeploymentMetadata* metadata, bool decidecades,
                        const Bands& broadband) {
    const haru::LevelsLibrary& functions = library();
    const haru::LevelsSettings settings =
        levelsSettings(calibration, channel, from, to, name, history, force, metadata,
                       products(decidecades, broadband));
    const std::string output = pathBytes(path);
    // The lambda holds references to the locals above. That is sound because dayResult calls it
    // before returning and does not keep it.
    return dayResult(output, force, [&](std::string* error) {
        return functions.levelsForDay(deployment.get(), dayStart, settings, output, error, nullptr);
    });
}

// The parts of `partMinutes` minutes of the day's minutes within [from, to), each (first minute,
// minutes).
py::list dayParts(int64_t dayStart, double from, double to, int partMinutes) {
    // Only the time range is set, since the cutting of the day is asked for without a deployment
    // or an output path. The parts come back as plain pairs that can be handed to dayPart as
    // first_minute and minutes.
    haru::LevelsSettings settings;
    settings.from = from;
    settings.to = to;
    py::list parts;
    for (const haru::DayPart& part :
         haru::dayParts(haru::levelsDay(dayStart, settings, ""), {}, partMinutes))
        parts.append(py::make_tuple(part.firstMinute, part.minutes));
    return parts;
}

// PartResult(outcome, levels, error): a part of the day computed on this thread, or the day's
// outcome (current, failed with the reason) as its plan told.
py::object dayPart(const Deployment& deployment, int64_t dayStart, const py::object& path,
                   const haru::Calibration& calibration, unsigned channel, double from, double to,
                   const std::string& name, const std::string& history, bool force,
                   const haru::DeploymentMetadata* metadata, bool decidecades,
                   const Bands& broadband, int64_t firstMinute, int minutes) {
    // Takes the arguments of levelsForDay and the minutes wanted. It does not use dayResult,
    // because its result carries levels in memory rather than only the fate of a file.
    const haru::LevelsLibrary& functions = library();
    const haru::LevelsSettings settings =
        levelsSettings(calibration, channel, from, to, name, history, force, metadata,
                       products(decidecades, broadband));
    const std::string output = pathBytes(path);
    haru::DayPartResult part;
    {
        const py::gil_scoped_release released;
        part = functions.levelsDayPart(deployment.get(), dayStart, settings, output, firstMinute,
                                       minutes);
    }
    // Made after the GIL is held again. The levels are moved into the Python object, which spares
    // a copy of their arrays, so part.levels must not be read afterwards. A part without levels,
    // such as one of a day that is already current, gives None.
    const py::object levels = part.levels ? py::cast(std::move(*part.levels)) : py::none();
    return record("PartResult", part.outcome, levels, part.error);
}

// DayResult(outcome, error, replaced): the day's file written from its parts' PartResults.
py::object dayFromParts(const Deployment& deployment, int64_t dayStart, const py::object& path,
                        const haru::Calibration& calibration, unsigned channel, double from,
                        double to, const std::string& name, const std::string& history, bool force,
                        const haru::DeploymentMetadata* metadata, bool decidecades,
                        const Bands& broadband, const py::list& parts) {
    const haru::LevelsLibrary& functions = library();
    const haru::LevelsSettings settings =
        levelsSettings(calibration, channel, from, to, name, history, force, metadata,
                       products(decidecades, broadband));
    const std::string output = pathBytes(path);
    // The Python records are read into C++ results up front, because the writing below runs
    // without the GIL and could not read their attributes there.
    std::vector<haru::DayPartResult> results;
    for (const py::handle part : parts) {
        haru::DayPartResult result;
        result.outcome = part.attr("outcome").cast<DayOutcome>();
        // The levels are copied out of the Python object, so the caller's PartResult stays whole
        // and can be used again. None leaves the optional empty, as dayPart had it.
        if (const py::object levels = part.attr("levels"); !levels.is_none())
            result.levels = levels.cast<const haru::MinuteLevels&>();
        result.error = part.attr("error").cast<std::string>();
        results.push_back(std::move(result));
    }
    return dayResult(output, force, [&](std::string* error) {
        return functions.levelsDayFromParts(deployment.get(), dayStart, settings, output, results,
                                            error);
    });
}

// Copies the numbers as they lie in memory, with no byte order or type recorded. The reading side
// must therefore ask for the same type on a machine with the same layout.
template <class T> py::bytes bytesOf(const std::vector<T>& values) {
    return py::bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

template <class T> std::vector<T> valuesOf(const py::bytes& bytes) {
    const std::string_view view = bytes;
    // A length that is no whole number of values is refused: 20 bytes cannot be doubles of 8
    // bytes, while 24 bytes give three. The check cannot notice a wrong type whose size happens to
    // divide the length, since 8 bytes read as float simply give two values.
    if (view.size() % sizeof(T) != 0) throw py::value_error("A part's levels are damaged.");
    std::vector<T> values(view.size() / sizeof(T));
    // Copied rather than read in place, because the bytes need not be aligned for T. An empty view
    // is skipped so that memcpy is not given a null pointer.
    if (!view.empty()) std::memcpy(values.data(), view.data(), view.size());
    return values;
}

py::tuple bandsState(const haru::FrequencyBands& bands) {
    return py::make_tuple(bytesOf(bands.centre), bytesOf(bands.lower), bytesOf(bands.upper));
}

haru::FrequencyBands restoreBands(const py::tuple& state) {
    haru::FrequencyBands bands;
    bands.centre = valuesOf<double>(state[0]);
    bands.lower = valuesOf<double>(state[1]);
    bands.upper = valuesOf<double>(state[2]);
    // The three lists must be equally long, because bandsDict copies size() values from each of
    // them and would read past the end of a shorter one.
    if (bands.lower.size() != bands.size() || bands.upper.size() != bands.size())
        throw py::value_error("A part's levels are damaged.");
    return bands;
}

// A part's levels as they travel between a cluster's processes: their numbers as bytes.
py::tuple minuteLevelsState(const haru::MinuteLevels& l) {
    // The broadband limits travel as pairs of Python floats, unlike the long arrays, which go as
    // bytes. The places in the tuple returned below are the format itself: restoreMinuteLevels
    // reads them by number, so both must change together.
    py::list broadband;
    for (const haru::Broadband& band : l.broadband)
        broadband.append(py::make_tuple(band.lower, band.upper));
    return py::make_tuple(l.firstMinute, l.sampleRate, bandsState(l.bands), l.unit, l.levelUnit,
                          bandsState(l.tolBands), broadband, bytesOf(l.time), bytesOf(l.effort),
                          bytesOf(l.segments), bytesOf(l.psd), bytesOf(l.tol), bytesOf(l.spl));
}

haru::MinuteLevels restoreMinuteLevels(const py::tuple& state) {
    // Checks the number of items before any is read by position. The thirteen are the fields in
    // the order minuteLevelsState writes them, each band set counting as one item.
    if (state.size() != 13) throw py::value_error("A part's levels are damaged.");
    haru::MinuteLevels l;
    l.firstMinute = state[0].cast<int64_t>();
    l.sampleRate = state[1].cast<double>();
    l.bands = restoreBands(state[2]);
    l.unit = state[3].cast<std::string>();
    l.levelUnit = state[4].cast<std::string>();
    l.tolBands = restoreBands(state[5]);
    for (const auto& band : state[6].cast<std::vector<std::pair<double, double>>>())
        l.broadband.push_back({band.first, band.second});
    l.time = valuesOf<double>(state[7]);
    // The types asked for here must be those of the MinuteLevels fields. The values were written
    // by bytesOf with the field's own type, and nothing in the bytes tells float from double.
    l.effort = valuesOf<float>(state[8]);
    l.segments = valuesOf<uint16_t>(state[9]);
    l.psd = valuesOf<float>(state[10]);
    l.tol = valuesOf<float>(state[11]);
    l.spl = valuesOf<float>(state[12]);
    return l;
}

// PercentilesResult(written, messages): the percentiles over the days whose outcome is not
// failed.
py::object writePercentiles(const std::vector<std::pair<int64_t, py::object>>& dayFiles,
                            const std::vector<DayOutcome>& outcomes, const std::string& name,
                            const py::object& directory, const std::string& prefix,
                            const std::string& by) {
    const haru::LevelsLibrary& functions = library();
    std::vector<haru::LevelsDay> days;
    // The days keep the order they were given in. The outcomes carry no day of their own, so their
    // position is the only link between the two lists.
    for (const auto& [start, path] : dayFiles) {
        haru::LevelsDay day;
        day.dayStart = start;
        day.path = pathBytes(path);
        days.push_back(std::move(day));
    }
    haru::LevelsOutput output;
    output.directory = pathBytes(directory);
    output.prefix = prefix;
    output.percentiles = true;
    // An unknown period raises ValueError here, before any percentile is computed.
    output.by = periodOf(by);
    Messages messages;
    bool written = false;
    {
        const py::gil_scoped_release released;
        // What the work reports is gathered in messages while the GIL is released, and becomes a
        // Python list only in the return below. A failure shows as written being false, not as an
        // exception.
        written =
            functions.writeDeploymentPercentiles(days, outcomes, name, output, messages.reporter());
    }
    return record("PercentilesResult", written, messages.list());
}

template <class T> py::array_t<T> array(const std::vector<T>& values, std::size_t rows) {
    // The columns follow from the length: 6 values in 2 rows make 3 columns. Zero rows give a 0 by
    // 0 array, which also avoids dividing by zero. The length must be a multiple of the rows,
    // because the copy below writes every value into an array of rows × columns, row after row.
    const std::size_t columns = rows == 0 ? 0 : values.size() / rows;
    py::array_t<T> out({py::ssize_t(rows), py::ssize_t(columns)});
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

py::dict bandsDict(const haru::FrequencyBands& b) {
    py::dict d;
    // No owner is named for the pointer, so numpy copies the values. The dict therefore stays
    // valid after the levels it was made from are gone.
    d["centre"] = py::array_t<double>(py::ssize_t(b.size()), b.centre.data());
    d["lower"] = py::array_t<double>(py::ssize_t(b.size()), b.lower.data());
    d["upper"] = py::array_t<double>(py::ssize_t(b.size()), b.upper.data());
    return d;
}

// The levels of a span of the deployment in memory, as numpy arrays by the day files' names:
// time, psd (minutes × bands), quality_flag (per minute), effort, the bands (centre, lower,
// upper), sensitivity (per band, None uncalibrated), tol and its bands, spl, the units.
py::dict spanLevels(const Deployment& deployment, const haru::Calibration& calibration,
                    unsigned channel, double from, double to, bool decidecades,
                    const Bands& broadband, unsigned jobs) {
    // Name and history are empty and force is false because no file is made. The bands are still
    // checked by products(), so a bad one raises ValueError before the recordings are read.
    const haru::LevelsSettings settings = levelsSettings(
        calibration, channel, from, to, {}, {}, false, nullptr, products(decidecades, broadband));
    std::string error;
    std::optional<haru::MinuteLevels> levels;
    {
        const py::gil_scoped_release released;
        levels = haru::spanLevels(deployment.get(), settings, jobs, &error);
    }
    if (!levels) raiseHaruError(error, py::none());
    // The number of minutes is the first dimension of every array over time below, so the arrays
    // line up row by row.
    const std::size_t minutes = levels->minutes();
    std::vector<int8_t> flags;
    // Each minute's flag is derived from its count of segments and is not stored in the levels, so
    // it is worked out again here.
    for (const uint16_t segments : levels->segments)
        flags.push_back(int8_t(haru::minuteQuality(segments)));
    py::dict d;
    d["time"] = py::array_t<double>(py::ssize_t(minutes), levels->time.data());
    d["psd"] = array(levels->psd, minutes);
    d["quality_flag"] = py::array_t<int8_t>(py::ssize_t(minutes), flags.data());
    d["effort"] = py::array_t<float>(py::ssize_t(minutes), levels->effort.data());
    d["bands"] = bandsDict(levels->bands);
    d["unit"] = levels->unit;
    d["level_unit"] = levels->levelUnit;
    d["sample_rate"] = levels->sampleRate;
    // The sensitivity is looked up at each band's centre, giving one value per band. The optional
    // it returns is read without a test, which relies on the calibration being absolute in this
    // branch.
    if (calibration.absolute()) {
        std::vector<float> sensitivity;
        for (const double centre : levels->bands.centre)
            sensitivity.push_back(float(*calibration.sensitivityDbAt(centre)));
        d["sensitivity"] = py::array_t<float>(py::ssize_t(sensitivity.size()), sensitivity.data());
    } else {
        d["sensitivity"] = py::none();
    }
    // The keys tol, tol_bands and spl exist only when those products were asked for, whereas
    // sensitivity is always present and may be None. Callers must test for the key in the first
    // case and for the value in the second.
    if (decidecades) {
        d["tol"] = array(levels->tol, minutes);
        d["tol_bands"] = bandsDict(levels->tolBands);
    }
    if (!broadband.empty()) d["spl"] = array(levels->spl, minutes);
    return d;
}

std::string summaryText(std::size_t written, std::size_t replaced, std::size_t current,
                        std::size_t failed, const std::string& directory) {
    // The four counts are passed on as the caller tallied them; they are not checked against each
    // other here.
    haru::LevelsSummary summary;
    summary.written = written;
    summary.replaced = replaced;
    summary.current = current;
    summary.failed = failed;
    return haru::levelsSummaryText(summary, directory);
}

// The arguments of the haru levels command line that makes the same files (levels_command.h), as
// str.
py::list commandArguments(const std::vector<py::object>& paths,
                          const haru::Calibration& calibration, const py::object& metadata,
                          std::optional<double> start, std::optional<double> stop, unsigned channel,
                          const py::object& directory, const std::string& prefix, bool decidecades,
                          const std::vector<std::pair<double, double>>& broadband, bool percentiles,
                          const std::string& by, bool force, bool recursive,
                          const py::object& catalog, bool noCatalog) {
    haru::LevelsCommand command;
    // Paths are held as the system's bytes and decoded again at the end by fsText, so names that
    // are not valid text can pass through as well.
    for (const py::object& path : paths)
        command.paths.push_back(pathBytes(path));
    command.calibration = calibration;
    // Without a metadata file the field stays unset, just as start and stop stay unset when they
    // are None.
    if (!metadata.is_none()) command.metadataFile = pathBytes(metadata);
    command.from = start;
    command.to = stop;
    command.channel = channel;
    command.directory = pathBytes(directory);
    command.prefix = prefix;
    command.products.decidecades = decidecades;
    for (const auto& [lower, upper] : broadband)
        command.products.broadband.push_back({lower, upper});
    command.percentiles = percentiles;
    command.by = periodOf(by);
    command.force = force;
    command.recursive = recursive;
    // There are three cases: no_catalog sets an empty name and wins over any catalog given, a
    // catalog sets its path, and neither leaves the field unset so that the default holds.
    if (noCatalog)
        command.catalog = "";
    else if (!catalog.is_none())
        command.catalog = pathBytes(catalog);
    py::list arguments;
    for (const std::string& argument : haru::levelsCommandArguments(command))
        arguments.append(Messages::fsText(argument));
    return arguments;
}

} // namespace

// Each record type is registered with its fields in the order that the functions above pass them
// to record(), so a field added in one place must be added in the other.
void addLevels(py::module_& m) {
    py::enum_<DayOutcome>(m, "DayOutcome", "What became of a day's file.")
        .value("written", DayOutcome::Written, "Made, or made again in place of another.")
        .value("current", DayOutcome::Current, "Current, left as it was.")
        .value("failed", DayOutcome::Failed, "Failed; the error says why.");
    addRecordType(m, "LevelsDay", {"day_start", "path"},
                  "A UTC day of a deployment's levels: its midnight (seconds since 1970) and the "
                  "path of its file.");
    addRecordType(m, "LevelsDays", {"refusal", "days"},
                  "Why a deployment's levels cannot be made at all (None when they can), and its "
                  "LevelsDays.");
    addRecordType(m, "DayResult", {"outcome", "error", "replaced"},
                  "A day's file made: its DayOutcome, the error of a failed one, and whether it "
                  "replaced a file made from other recordings or settings.");
    addRecordType(m, "PercentilesResult", {"written", "messages"},
                  "Whether the percentile table and picture were written, and the Messages.");

    m.def("levels_prefix_for", &haru::levelsPrefixFor, py::arg("path"),
          "The name the outputs of a deployment begin with unless one is given.");
    m.def("levels_prefix_problem", &haru::levelsPrefixProblem, py::arg("prefix"),
          "Why a prefix cannot name files in the output directory, or None.");
    m.def("levels_days", &levelsDays, py::arg("deployment"), py::arg("directory"),
          py::arg("prefix"), py::arg("channel"), py::arg("start"), py::arg("stop"),
          py::arg("channels_from_zero"),
          "LevelsDays: why the deployment's levels cannot be made (None when they can) and its "
          "UTC days, each a LevelsDay.");
    m.def("levels_for_day", &levelsForDay, py::arg("deployment"), py::arg("day_start"),
          py::arg("path"), py::arg("calibration"), py::arg("channel"), py::arg("start"),
          py::arg("stop"), py::arg("name"), py::arg("history"), py::arg("force"),
          py::arg("metadata") = py::none(), py::arg("decidecades") = false,
          py::arg("broadband") = Bands{},
          "DayResult: one UTC day's file made on this thread. Releases the GIL.");
    addRecordType(m, "PartResult", {"outcome", "levels", "error"},
                  "A part of a day computed on its own: written with its DayPartLevels, or the "
                  "day's DayOutcome as its plan told (current; failed, with the error).");
    // This class must be registered for dayPart to return levels and for dayFromParts to read them
    // back. Python sees only the first minute and the number of minutes; the rest travels through
    // the pickle functions.
    py::class_<haru::MinuteLevels>(m, "DayPartLevels",
                                   "The levels of a part of a day, as one worker hands them to "
                                   "the one that writes the day's file.")
        .def_property_readonly("first_minute",
                               [](const haru::MinuteLevels& l) { return l.firstMinute; })
        .def_property_readonly("minutes", &haru::MinuteLevels::minutes)
        .def(py::pickle(&minuteLevelsState, &restoreMinuteLevels));
    m.def("levels_part_minutes", &haru::clusterPartMinutes, py::arg("days"), py::arg("threads"),
          "The minutes of the parts that a cluster of `threads` threads cuts each of `days` days "
          "into: 1440 (whole days) when the days keep every thread busy.");
    m.def("levels_day_parts", &dayParts, py::arg("day_start"), py::arg("start"), py::arg("stop"),
          py::arg("part_minutes"),
          "The parts of part_minutes minutes of the UTC day's minutes that overlap [start, "
          "stop), each (first minute, minutes).");
    m.def("levels_day_part", &dayPart, py::arg("deployment"), py::arg("day_start"), py::arg("path"),
          py::arg("calibration"), py::arg("channel"), py::arg("start"), py::arg("stop"),
          py::arg("name"), py::arg("history"), py::arg("force"), py::arg("metadata"),
          py::arg("decidecades"), py::arg("broadband"), py::arg("first_minute"), py::arg("minutes"),
          "PartResult: a part of the day computed on this thread, the day planned first (a "
          "current day or one that cannot be made computes nothing). Releases the GIL.");
    m.def("levels_day_from_parts", &dayFromParts, py::arg("deployment"), py::arg("day_start"),
          py::arg("path"), py::arg("calibration"), py::arg("channel"), py::arg("start"),
          py::arg("stop"), py::arg("name"), py::arg("history"), py::arg("force"),
          py::arg("metadata"), py::arg("decidecades"), py::arg("broadband"), py::arg("parts"),
          "DayResult: the day's file from the PartResults of all its minutes: failed with a "
          "failed part's error, current when a part found it current, else written. Releases "
          "the GIL.");
    m.def("span_levels", &spanLevels, py::arg("deployment"), py::arg("calibration"),
          py::arg("channel"), py::arg("start"), py::arg("stop"), py::arg("decidecades") = false,
          py::arg("broadband") = Bands{}, py::arg("jobs") = 0,
          "The levels of the minutes of the deployment that overlap [start, stop), in memory, as "
          "a dict of numpy arrays named as in the day files. Releases the GIL.");
    m.def(
        "parse_broadband",
        [](const std::string& text) {
            std::string error;
            // Unlike parse_band of the detector, a text that is no band raises ValueError, since
            // the parser supplies a reason worth showing.
            const std::optional<haru::Broadband> band = haru::parseBroadband(text, &error);
            if (!band) throw py::value_error(error);
            return record("Band", band->lower, band->upper);
        },
        py::arg("text"), "The Band in Hz of a text LO-HI; ValueError with the tool's text.");
    addRecordType(m, "PercentileFiles", {"table", "picture", "periods"},
                  "The files of a deployment's percentiles: the table, the picture, and the table "
                  "of every hour or day (None without one).");
    m.def(
        "percentile_files",
        [](const py::object& directory, const std::string& prefix, const std::string& by) {
            const haru::PercentileFiles files =
                haru::percentileFiles(pathBytes(directory), prefix, periodOf(by));
            // An empty name for the table of periods means there is none, and it is given to
            // Python as None so that it cannot be taken for a path.
            return record(
                "PercentileFiles", Messages::fsText(files.table), Messages::fsText(files.picture),
                files.periods.empty() ? py::object(py::none()) : Messages::fsText(files.periods));
        },
        py::arg("directory"), py::arg("prefix"), py::arg("by") = "",
        "The PercentileFiles in the output directory (by \"hour\", \"day\" or \"\" for none).");
    m.def(
        "percentile_files_text",
        [](const py::object& directory, const std::string& prefix, const std::string& by) {
            // The period is needed twice, once to name the files and once to word the lines, so it
            // is converted once and both calls agree.
            const haru::PercentilePeriod period = periodOf(by);
            py::list lines;
            for (const std::string& line : haru::percentileFilesText(
                     haru::percentileFiles(pathBytes(directory), prefix, period), period))
                lines.append(Messages::fsText(line));
            return lines;
        },
        py::arg("directory"), py::arg("prefix"), py::arg("by") = "",
        "What haru levels says of the percentile files once written, a line each.");
    m.def("percentile_period_problem", &haru::percentilePeriodProblem, py::arg("text"),
          "Why a text names no period of the percentile tables (\"week not in {day,hour}\"), or "
          "None.");
    m.attr("BY_NEEDS_PERCENTILES_TEXT") = haru::kByNeedsPercentilesText;
    m.def("write_level_percentiles", &writePercentiles, py::arg("days"), py::arg("outcomes"),
          py::arg("name"), py::arg("directory"), py::arg("prefix"), py::arg("by") = "",
          "PercentilesResult: PREFIX_percentiles.csv and .png over the days, as (day start, "
          "path), whose DayOutcome is not failed. Releases the GIL.");
    m.def("levels_summary_text", &summaryText, py::arg("written"), py::arg("replaced"),
          py::arg("current"), py::arg("failed"), py::arg("directory"),
          "The line that sums up the days made, as the haru tool prints it.");
    // The channel counts from 1 here, as on the command line, so a caller that counts from zero
    // must add one: its channel 0 is passed as 1.
    m.def("levels_command_arguments", &commandArguments, py::arg("paths"), py::arg("calibration"),
          py::arg("metadata") = py::none(), py::arg("start") = py::none(),
          py::arg("stop") = py::none(), py::arg("channel") = 1, py::arg("directory") = ".",
          py::arg("prefix") = "", py::arg("decidecades") = false,
          py::arg("broadband") = std::vector<std::pair<double, double>>(),
          py::arg("percentiles") = false, py::arg("by") = "", py::arg("force") = false,
          py::arg("recursive") = false, py::arg("catalog") = py::none(),
          py::arg("no_catalog") = false,
          "The arguments of the haru levels command line that makes the day files of these "
          "settings (channel from 1; prefix \"\" and catalog None for the defaults), as the "
          "files record it: [\"levels\", options..., paths...].");
    m.def("command_text", &haru::commandText, py::arg("program"), py::arg("arguments"),
          py::arg("leave_out"),
          "The command line as a POSIX shell takes it, with the options of `leave_out` (and "
          "their values) left out.");
}

} // namespace haru_python
