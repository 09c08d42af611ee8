/*
 * Gives Python the detector in steps that separate processes can share: the work is listed as UTC
 * days, events are found for some of those days, and one table is made from the events gathered.
 * Settings and events come in as flat tuples whose order is fixed here, and settings pickle in the
 * same form. Detection and the writing of the table run without the GIL, so Python arguments
 * become C++ values before it is released, and results or errors become Python objects once it is
 * held again. No state is kept between calls.
 */
#include "detect.h"

#include "deployment.h"
#include "errors.h"
#include "records.h"

#include "detect/detection_table.h"
#include "detect/detector.h"
#include "selections/raven_table.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace haru_python {

namespace {

using DetectEventTuple = std::tuple<size_t, uint64_t, uint64_t, double, double, double, double>;
using DetectSettingsTuple = std::tuple<double, double, double, double, double, double, double,
                                       unsigned, double, double, int>;

// The order here must match detectSettingsOf and the Python constructor. The first seven values
// are all doubles, so two of them swapped would still compile and would only show as wrong
// settings after unpickling.
DetectSettingsTuple detectSettingsTuple(const haru::DetectSettings& s) {
    return {s.lowHz,       s.highHz,  s.thresholdDb, s.minDuration, s.maxDuration, s.minSeparation,
            s.noiseWindow, s.channel, s.from,        s.to,          s.fft};
}

// The single way from a tuple to settings, used by both the constructor and unpickling, so a new
// setting has to be added to the tuple type, to detectSettingsTuple and to the tie below.
haru::DetectSettings detectSettingsOf(const DetectSettingsTuple& t) {
    haru::DetectSettings s;
    std::tie(s.lowHz, s.highHz, s.thresholdDb, s.minDuration, s.maxDuration, s.minSeparation,
             s.noiseWindow, s.channel, s.from, s.to, s.fft) = t;
    return s;
}

// Tuples may arrive in whatever order the tasks finished. Sorting them here makes the table
// independent of how the days were shared out.
std::vector<haru::DetectedEvent> detectEventsOf(const std::vector<DetectEventTuple>& tuples) {
    std::vector<haru::DetectedEvent> events;
    for (const DetectEventTuple& t : tuples) {
        haru::DetectedEvent e;
        // Fields are filled by position, in the order in which eventsOfDays hands values to the
        // DetectedEvent record. That shared order lets events found by one call go straight into
        // the table functions.
        std::tie(e.run, e.beginSample, e.endSample, e.beginTime, e.endTime, e.peakFrequency,
                 e.peakSnrDb) = t;
        events.push_back(e);
    }
    haru::sortEvents(events);
    return events;
}

// The table of events gathered from any tasks, checked against the deployment they came from.
haru::RavenTable detectTableOf(const Deployment& deployment, const haru::DetectSettings& settings,
                               const std::vector<DetectEventTuple>& tuples) {
    const std::vector<haru::DetectedEvent> events = detectEventsOf(tuples);
    // The run index is tested first, because the second test uses it to index runs(). The end is
    // exclusive and may equal the run's length: on a run of 1000 frames, [900, 1000) passes, while
    // [900, 1001) reaches past the end and [900, 900) is empty, so both raise ValueError. One bad
    // event refuses the whole table.
    for (const haru::DetectedEvent& e : events)
        if (e.run >= deployment.get().runs().size() ||
            e.endSample > deployment.get().runs()[e.run].frames || e.beginSample >= e.endSample)
            throw py::value_error("An event does not lie in the deployment's runs.");
    return haru::detectionTable(deployment.get(), settings, events);
}

// The events that begin in the UTC days `days` (all of them when None), on `jobs` threads, as
// DetectedEvent records (which the functions that take events read back as tuples).
py::list eventsOfDays(const Deployment& deployment, const haru::DetectSettings& settings,
                      const std::optional<std::vector<int64_t>>& days, unsigned jobs) {
    // Declared outside the block below so that the outcome and the error text outlive the release
    // of the GIL. An empty optional means failure, whereas an empty vector is a successful search
    // that found nothing.
    std::optional<std::vector<haru::DetectedEvent>> events;
    std::string error;
    {
        // Nothing in this block may touch a Python object. The days were already converted to a
        // C++ vector when the function was called.
        const py::gil_scoped_release released;
        std::vector<haru::DetectUnit> units = haru::detectUnits(deployment.get(), settings);
        // None and an empty list differ: None keeps every unit, while an empty list removes them
        // all. A day must equal a unit's dayStart exactly, as the values from detect_days do; one
        // that matches no unit is ignored without an error.
        if (days)
            std::erase_if(units, [&](const haru::DetectUnit& u) {
                return std::find(days->begin(), days->end(), u.dayStart) == days->end();
            });
        haru::NoProgress quiet;
        events = haru::detectEvents(deployment.get(), settings, units, jobs, quiet, &error);
    }
    // Raised only after the block has ended, since building the Python exception needs the GIL. No
    // single file is to be named, hence None.
    if (!events) raiseHaruError(error, py::none());
    py::list out;
    for (const haru::DetectedEvent& e : *events)
        out.append(record("DetectedEvent", e.run, e.beginSample, e.endSample, e.beginTime,
                          e.endTime, e.peakFrequency, e.peakSnrDb));
    return out;
}

} // namespace

void addDetect(py::module_& m) {
    // The field names follow the order of the values given to record() in eventsOfDays, so the two
    // lists must change together.
    addRecordType(m, "DetectedEvent",
                  {"run", "begin_sample", "end_sample", "begin_time", "end_time", "peak_frequency",
                   "peak_snr_db"},
                  "An event of the detector: its continuous run, its samples [begin, end) on the "
                  "run, its times (seconds since 1970), and its peak frequency (Hz) and SNR (dB).");
    py::class_<haru::DetectSettings>(m, "DetectSettings",
                                     "What the band-limited energy detector is asked for.")
        .def(py::init([](double low, double high, double threshold, double minDuration,
                         double maxDuration, double minSeparation, double noiseWindow,
                         unsigned channel, double from, double to, int fft) {
                 return detectSettingsOf({low, high, threshold, minDuration, maxDuration,
                                          minSeparation, noiseWindow, channel, from, to, fft});
             }),
             py::arg("low_hz"), py::arg("high_hz"),
             py::arg("threshold_db") = haru::kDefaultThresholdDb,
             py::arg("min_duration") = haru::kDefaultMinDuration,
             py::arg("max_duration") = haru::kDefaultMaxDuration,
             py::arg("min_separation") = haru::kDefaultMinSeparation,
             py::arg("noise_window") = haru::kDefaultNoiseWindow, py::arg("channel") = 0,
             py::arg("start") = -std::numeric_limits<double>::infinity(),
             py::arg("stop") = std::numeric_limits<double>::infinity(), py::arg("fft") = 0)
        .def(
            "problem", [](const haru::DetectSettings& s) { return haru::detectSettingsProblem(s); },
            "Why the settings cannot be used at any rate, or None.")
        .def(py::pickle([](const haru::DetectSettings& s) { return detectSettingsTuple(s); },
                        [](const DetectSettingsTuple& t) { return detectSettingsOf(t); }));
    m.def("detection_summary_text", &haru::detectionSummaryText, py::arg("events"),
          py::arg("table"), "What haru detect says once the table is written.");
    m.def(
        "parse_band",
        [](const std::string& text) -> py::object {
            // A text that is no band gives None rather than an exception, so the caller chooses
            // how to report it.
            const auto band = haru::parseBand(text);
            if (!band) return py::none();
            return record("Band", band->first, band->second);
        },
        py::arg("text"), "The Band in Hz of a text such as 100-400, or None.");
    m.def(
        "detect_problem",
        [](const Deployment& d, const haru::DetectSettings& s) {
            return haru::detectProblem(d.get(), s);
        },
        py::arg("deployment"), py::arg("settings"),
        "Why the settings cannot be used on the deployment, or None.");
    m.def(
        "detect_days",
        [](const Deployment& d, const haru::DetectSettings& s) {
            return haru::detectDays(haru::detectUnits(d.get(), s));
        },
        py::arg("deployment"), py::arg("settings"),
        "The UTC days (their midnights) the detection's units of work belong to.");
    m.def("detect_events", &eventsOfDays, py::arg("deployment"), py::arg("settings"),
          py::arg("days") = py::none(), py::arg("jobs") = 0,
          "The DetectedEvents that begin in the days given (all when None), in order of time.");
    m.def(
        "detection_table_text",
        [](const Deployment& d, const haru::DetectSettings& s,
           const std::vector<DetectEventTuple>& events) {
            return haru::ravenTableText(detectTableOf(d, s, events), haru::detectionColumns());
        },
        py::arg("deployment"), py::arg("settings"), py::arg("events"),
        "The Raven selection table of the events, as haru detect prints it.");
    m.def(
        "write_detection_table",
        [](const py::object& path, const Deployment& d, const haru::DetectSettings& s,
           const std::vector<DetectEventTuple>& events, bool overwrite) {
            // The table is built and the path converted while the GIL is held, so events outside
            // the runs raise ValueError before writeRavenTable is called.
            const haru::RavenTable table = detectTableOf(d, s, events);
            const std::string where = pathBytes(path);
            std::string error;
            bool ok = false;
            {
                const py::gil_scoped_release released;
                ok = haru::writeRavenTable(where, table, haru::detectionColumns(), overwrite,
                                           &error);
            }
            if (!ok) raiseHaruError(error, pathName(path));
        },
        py::arg("path"), py::arg("deployment"), py::arg("settings"), py::arg("events"),
        py::arg("overwrite") = false,
        "Writes the table as haru detect does, through a temporary file.");
}

} // namespace haru_python
