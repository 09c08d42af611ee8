/*
 * Gives Python a scanned deployment and the spans planned from it. The constructor scans once and
 * keeps the result as a shared, constant haru::Deployment; a Span takes a share of it, so it can
 * be read after the Python Deployment is gone. Tables leave as dicts of equally long columns.
 * Scanning, planning and reading samples run with the GIL released, with Python objects prepared
 * before and results built after. A pickled deployment is rebuilt from its members without another
 * scan, and a pickled span is planned again from its request.
 */
#include "deployment.h"

#include "arrays.h"
#include "errors.h"
#include "records.h"

#include "base/progress.h"
#include "deployment/scan.h"
#include "deployment/span_frames.h"
#include "recordings/nanosecond_clock.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace haru_python {

namespace {

// Marks a missing value in a column of doubles, which cannot hold None.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Columns of n rows, filled by `value(i)`.
template <typename T, typename Value> py::array_t<T> column(size_t n, Value value) {
    // The unchecked view below skips numpy's bounds tests, so the array must have exactly the n
    // rows that the loop fills.
    py::array_t<T> array(static_cast<py::ssize_t>(n));
    auto cells = array.template mutable_unchecked<1>();
    for (size_t i = 0; i < n; ++i)
        cells(static_cast<py::ssize_t>(i)) = value(i);
    return array;
}

// The callback returns a reference, so the path texts are made without copying each string first.
// The list starts with n empty slots, and the loop has to fill each of them before Python sees it.
py::list pathTexts(size_t n, const std::function<const std::string&(size_t)>& path) {
    py::list list(n);
    for (size_t i = 0; i < n; ++i)
        list[i] = pathText(path(i));
    return list;
}

// Counts frames from the member's own start, so at(0) is its start in nanoseconds: at 48000 Hz,
// at(96000) lies 2 seconds later.
haru::NanosecondClock memberClock(const haru::Member& m) {
    return {m.facts.startTime, m.facts.sampleRate};
}

// Counts from the start of the run, so times come from one start and one rate even where the run
// spans several files.
haru::NanosecondClock runClock(const haru::Run& r) {
    return {r.startTime, r.sampleRate};
}

// Row i of each column describes member i, so the columns can be put side by side as a table.
py::dict timeline(const Deployment& self) {
    const std::vector<haru::Member>& m = self.get().members();
    const size_t n = m.size();
    py::dict columns;
    // The return type must be spelled out: without it the lambda would return a copy of the path,
    // and the reference that pathTexts expects would refer to a string already destroyed.
    columns["file"] = pathTexts(n, [&](size_t i) -> const std::string& { return m[i].path; });
    columns["start_time"] = column<double>(n, [&](size_t i) { return m[i].facts.startTime; });
    columns["end_time"] = column<double>(n, [&](size_t i) { return m[i].facts.endTime(); });
    columns["start_ns"] = column<int64_t>(n, [&](size_t i) { return memberClock(m[i]).at(0); });
    // The end is the time of the frame after the last one: 480000 frames at 48000 Hz end 10
    // seconds after the start, while the last sample lies one sample period earlier.
    columns["end_ns"] = column<int64_t>(
        n, [&](size_t i) { return memberClock(m[i]).at(static_cast<int64_t>(m[i].facts.frames)); });
    columns["samplerate"] = column<double>(n, [&](size_t i) { return m[i].facts.sampleRate; });
    columns["channels"] = column<int64_t>(n, [&](size_t i) { return m[i].facts.channels; });
    columns["frames"] =
        column<int64_t>(n, [&](size_t i) { return static_cast<int64_t>(m[i].facts.frames); });
    // A member with no gap value gets NaN rather than 0, which would claim that it follows the one
    // before without a pause.
    columns["gap_before"] =
        column<double>(n, [&](size_t i) { return m[i].gapBefore.value_or(kNaN); });
    columns["run"] = column<int64_t>(n, [&](size_t i) { return static_cast<int64_t>(m[i].run); });
    return columns;
}

// Row i of each column describes run i, the number that timeline gives in its run column.
py::dict runs(const Deployment& self) {
    const haru::Deployment& d = self.get();
    const std::vector<haru::Run>& r = d.runs();
    const size_t n = r.size();
    // The break before each run, from the list of breaks.
    std::vector<const haru::Break*> breakBefore(n, nullptr);
    // A break names the run that follows it, which turns the list into a lookup by run. A run that
    // no break names keeps a null pointer and later gets None as its kind and NaN as its gap. The
    // pointers refer into the deployment's own list, which outlives this call.
    for (const haru::Break& b : d.breaks())
        breakBefore[b.run] = &b;
    py::list kinds(n);
    for (size_t i = 0; i < n; ++i) {
        const haru::Break* b = breakBefore[i];
        if (!b)
            kinds[i] = py::none();
        else
            kinds[i] = py::str(b->kind == haru::BreakKind::Gap       ? "gap"
                               : b->kind == haru::BreakKind::Overlap ? "overlap"
                                                                     : "change");
    }
    py::dict columns;
    columns["start_time"] = column<double>(n, [&](size_t i) { return r[i].startTime; });
    columns["end_time"] = column<double>(n, [&](size_t i) { return r[i].endTime(); });
    columns["start_ns"] = column<int64_t>(n, [&](size_t i) { return runClock(r[i]).at(0); });
    // As in timeline, the end is the time just after the run's last frame.
    columns["end_ns"] = column<int64_t>(
        n, [&](size_t i) { return runClock(r[i]).at(static_cast<int64_t>(r[i].frames)); });
    columns["samplerate"] = column<double>(n, [&](size_t i) { return r[i].sampleRate; });
    columns["channels"] = column<int64_t>(n, [&](size_t i) { return r[i].channels; });
    columns["frames"] =
        column<int64_t>(n, [&](size_t i) { return static_cast<int64_t>(r[i].frames); });
    columns["files"] =
        column<int64_t>(n, [&](size_t i) { return static_cast<int64_t>(r[i].memberCount); });
    columns["first_file"] =
        column<int64_t>(n, [&](size_t i) { return static_cast<int64_t>(r[i].firstMember); });
    columns["break_before"] = kinds;
    // The seconds are given for a break of any kind, so a reader needs break_before to tell a gap
    // from an overlap or a change.
    columns["gap_before"] = column<double>(
        n, [&](size_t i) { return breakBefore[i] ? breakBefore[i]->seconds : kNaN; });
    return columns;
}

// The text of each failure goes out beside the file's name. The noStartTime mark is not shown
// here, though pickling keeps it.
py::list unreadable(const Deployment& self) {
    const std::vector<haru::Unreadable>& u = self.get().unreadable();
    py::list list(u.size());
    for (size_t i = 0; i < u.size(); ++i)
        list[i] = record("Unreadable", pathText(u[i].path), u[i].error);
    return list;
}

// What pickling keeps of a deployment: its members (paths as named, identities, header facts), its
// unreadable files, and the directory the paths were named in, from which another process (a
// worker elsewhere in the file system) reads the same files and names them the same way.
py::tuple deploymentState(const Deployment& self) {
    // The position of each value is the pickle's format: restoreDeployment reads by index, so a
    // value added or moved here must be added or moved there too. The scan's notes and counts are
    // not stored.
    const haru::Deployment& d = self.get();
    py::list members;
    for (const haru::Member& m : d.members()) {
        const haru::FileIdentity& i = m.identity;
        const haru::RecordingFacts& f = m.facts;
        // Paths go as bytes because a file name need not be valid UTF-8, and a str would have to
        // be decoded from it.
        members.append(py::make_tuple(py::bytes(m.path), i.device, i.inode, i.size, i.mtimeNs,
                                      i.ctimeNs, f.type, f.startTime, f.sampleRate, f.channels,
                                      f.frames, f.sampleSize, f.fileStart));
    }
    py::list files;
    for (const haru::Unreadable& u : d.unreadable())
        files.append(py::make_tuple(py::bytes(u.path), u.error, u.noStartTime));
    return py::make_tuple(members, files, py::bytes(d.directory()));
}

// Rebuilds the deployment from the stored tuples without running a scan, so header facts are those
// found when the deployment was scanned first.
Deployment restoreDeployment(const py::tuple& state) {
    std::vector<haru::Member> members;
    for (const py::handle item : state[0].cast<py::list>()) {
        const auto t = item.cast<py::tuple>();
        haru::Member m;
        m.path = t[0].cast<std::string>();
        // Device, inode and size are unsigned, the two times signed, since a file time before 1970
        // is negative and would fail an unsigned cast.
        m.identity = {t[1].cast<uint64_t>(), t[2].cast<uint64_t>(), t[3].cast<uint64_t>(),
                      t[4].cast<int64_t>(), t[5].cast<int64_t>()};
        // The values fill the struct by position, so their order here must follow the order of its
        // fields as well as the order in the tuple. The last one may be None, for facts without a
        // file start.
        m.facts = {t[6].cast<std::string>(),
                   t[7].cast<double>(),
                   t[8].cast<double>(),
                   t[9].cast<unsigned>(),
                   t[10].cast<uint64_t>(),
                   t[11].cast<unsigned>(),
                   t[12].cast<std::optional<double>>()};
        members.push_back(std::move(m));
    }
    std::vector<haru::Unreadable> files;
    for (const py::handle item : state[1].cast<py::list>()) {
        const auto t = item.cast<py::tuple>();
        files.push_back({t[0].cast<std::string>(), t[1].cast<std::string>(), t[2].cast<bool>()});
    }
    // The directory goes along with the paths because a path named relative to it means nothing
    // from another working directory.
    return Deployment(
        haru::Deployment(std::move(members), std::move(files), state[2].cast<std::string>()));
}

// SpanPlan(span, problem, error): the span of the request, or why there is none (span None, the
// SpanProblem and its text).
py::object planSpan(const std::shared_ptr<const haru::Deployment>& deployment,
                    const haru::SpanRequest& request) {
    // A span that cannot be had is an ordinary answer here, not an exception, so that the caller
    // can act on the kind of problem. restoreSpan turns the same answer into a HaruError.
    std::string error;
    haru::SpanProblem problem{};
    std::optional<haru::SpanPlan> plan;
    {
        // The request and the deployment hold no Python objects, so planning can run without the
        // GIL; the caller's shared pointer keeps the deployment alive meanwhile.
        const py::gil_scoped_release released;
        plan = haru::planSpan(*deployment, request, &error, &problem);
    }
    // Either the span is None and the other two fields are set, or the span is set and the other
    // two are None.
    if (!plan) return record("SpanPlan", py::none(), problem, error);
    // The Span keeps the request beside the plan, since pickling stores the request and not the
    // plan.
    return record("SpanPlan", Span(deployment, request, std::move(*plan)), py::none(), py::none());
}

// One table serves both directions, so the name that spanState writes is one that gapPolicyOf
// accepts.
const std::pair<const char*, haru::GapPolicy> kGapPolicies[] = {{"fail", haru::GapPolicy::Fail},
                                                                {"fill", haru::GapPolicy::Fill},
                                                                {"join", haru::GapPolicy::Join}};

// An unknown name raises ValueError before any planning starts.
haru::GapPolicy gapPolicyOf(const std::string& name) {
    for (const auto& [text, policy] : kGapPolicies)
        if (name == text) return policy;
    throw py::value_error("The gap policy is fail, fill or join, not '" + name + "'.");
}

// The empty text is for a policy that the table lacks; gapPolicyOf would refuse it on the way
// back.
std::string gapPolicyName(haru::GapPolicy policy) {
    for (const auto& [text, p] : kGapPolicies)
        if (p == policy) return text;
    return {};
}

// The two times are nanoseconds since 1970, kept as integers because a double cannot hold
// present-day times to the nanosecond.
py::object planFromDeployment(const Deployment& d, int64_t from, int64_t to,
                              const std::string& gaps, const std::vector<unsigned>& channels) {
    return planSpan(d.shared(), {from, to, gapPolicyOf(gaps), channels});
}

// Where each segment of the span begins among its frames, what it holds and where it comes from.
py::dict segments(const Span& self) {
    const std::vector<haru::SpanSegment>& s = self.plan().segments;
    const size_t n = s.size();
    // Each offset is the sum of the frames before it: segments of 100, 50 and 25 frames begin at
    // 0, 100 and 150. They are summed up beforehand because a column's callback sees one row at a
    // time.
    std::vector<int64_t> offsets(n);
    int64_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        offsets[i] = at;
        at += static_cast<int64_t>(s[i].frames);
    }
    py::dict columns;
    columns["offset"] = column<int64_t>(n, [&](size_t i) { return offsets[i]; });
    columns["frames"] =
        column<int64_t>(n, [&](size_t i) { return static_cast<int64_t>(s[i].frames); });
    columns["gap"] = column<bool>(n, [&](size_t i) { return s[i].gap; });
    // member and first_frame are copied for gaps as well, so the gap column has to be looked at
    // before using them to find a file.
    columns["member"] =
        column<int64_t>(n, [&](size_t i) { return static_cast<int64_t>(s[i].member); });
    columns["first_frame"] =
        column<int64_t>(n, [&](size_t i) { return static_cast<int64_t>(s[i].firstFrame); });
    return columns;
}

// A note that concerns no single file has an empty file name, which becomes None in the Message.
py::list spanNotes(const Span& self) {
    py::list list;
    for (const haru::SpanNote& note : self.plan().notes)
        list.append(record(
            "Message", note.file.empty() ? py::object(py::none()) : py::object(pathText(note.file)),
            note.text));
    return list;
}

// Stores the whole deployment with the request, so a span can be restored in a process that has
// never seen the deployment. The nested Deployment is pickled by deploymentState.
py::tuple spanState(const Span& self) {
    const haru::SpanRequest& r = self.request();
    return py::make_tuple(Deployment(*self.deployment()), r.fromNs, r.toNs, gapPolicyName(r.gaps),
                          r.channels);
}

// Plans the span again from the stored request. The channels and the gap policy go through the
// same path as a call of plan from Python, including its checks.
Span restoreSpan(const py::tuple& state) {
    // This copy shares the scanned data, and the new Span takes its own share, so the data outlive
    // this local object.
    const auto d = state[0].cast<const Deployment&>();
    const py::object made =
        planFromDeployment(d, state[1].cast<int64_t>(), state[2].cast<int64_t>(),
                           state[3].cast<std::string>(), state[4].cast<std::vector<unsigned>>());
    // Unpickling has to return a Span, so a request that cannot be planned raises here with the
    // planner's text.
    if (made.attr("span").is_none())
        raiseHaruError(made.attr("error").cast<std::string>(), py::none());
    return made.attr("span").cast<Span>();
}

} // namespace

// Scans the paths. Everything that needs Python is done first: the patterns are checked and the
// paths turned into bytes, then the GIL is released for the scan itself.
Deployment::Deployment(const std::vector<py::object>& paths, bool recursive,
                       const std::string& catalog, unsigned jobs, const std::string& nameTime,
                       bool preferNameTime) {
    std::string patternError;
    std::optional<std::vector<haru::NameTimePattern>> patterns =
        haru::nameTimePatterns(nameTime, &patternError);
    // A bad pattern is the caller's mistake and raises ValueError before the scan looks at a file.
    if (!patterns) throw py::value_error("name_time: " + patternError);
    std::vector<std::string> bytes;
    for (const py::object& path : paths)
        bytes.push_back(pathBytes(path));
    // Guards notes_, as a scan with several jobs may report from more than one thread at a time.
    // It is a local that the callback refers to, so the callback must not be used after the
    // constructor ends.
    std::mutex mutex;
    haru::ScanSettings settings;
    settings.recursive = recursive;
    settings.catalog = catalog;
    settings.jobs = jobs;
    settings.nameTimes = std::move(*patterns);
    settings.preferNameTime = preferNameTime;
    // Runs without the GIL and so stores plain strings; notes() makes the Python records from them
    // later.
    settings.report = [&](const std::string& file, const std::string& text) {
        const std::lock_guard lock(mutex);
        notes_.emplace_back(file, text);
    };
    // Held to the end of the constructor, so nothing below may touch a Python object. The GIL is
    // taken back even when the scan throws, before the exception reaches Python.
    const py::gil_scoped_release released;
    haru::NoProgress quiet;
    // The scan fills stats_ on the way, which is where stats, catalog and catalogRefusal get their
    // answers.
    deployment_ = std::make_shared<const haru::Deployment>(
        haru::scanDeployment(bytes, settings, quiet, &stats_));
}

// Wraps a deployment that exists already, as unpickling and spanState do. No scan runs, so no
// notes are gathered and no counts are taken.
Deployment::Deployment(haru::Deployment deployment)
    : deployment_(std::make_shared<const haru::Deployment>(std::move(deployment))) {}

py::object Deployment::stats() const {
    return record("ScanStats", stats_.files, stats_.fromCatalog, stats_.opened);
}

// Answers from what the scan used and not from the argument: a catalogue that was named but
// refused gives None here and its reason in catalogRefusal.
py::object Deployment::catalog() const {
    if (stats_.catalog.empty()) return py::none();
    return pathText(stats_.catalog);
}

py::object Deployment::catalogRefusal() const {
    if (stats_.catalogRefusal.empty()) return py::none();
    return py::str(stats_.catalogRefusal);
}

// Needs no lock, because notes_ grows only during the scan in the constructor, which has ended
// before Python can call this.
py::list Deployment::notes() const {
    py::list list;
    for (const auto& [file, text] : notes_)
        list.append(record("Message", pathText(file), text));
    return list;
}

// Fills out with the span's frames from first on. The array must have one column for each planned
// channel and room for the frames asked for, in the sample type that its dtype names.
void Span::read(uint64_t first, uint64_t frames, const py::object& out, double fill, double scale,
                unsigned threads) const {
    // This holds a reference to the numpy array, which keeps its memory alive while the GIL is
    // released and other Python threads run.
    const FrameArray array = frameArrayFor(out, plan_.channels.size(), frames);
    std::string error;
    bool ok = false;
    {
        const py::gil_scoped_release released;
        ok = haru::readSpanFrames(*deployment_, plan_, first, frames, {array.type, fill, scale},
                                  array.data, threads, &error);
    }
    if (!ok) raiseHaruError(error, py::none());
}

py::array_t<int64_t> Span::times(uint64_t first, uint64_t frames) const {
    // The test subtracts instead of adding, because first + frames could wrap round and pass. In a
    // span of 100 frames, 20 frames from 90 are refused, as 20 is more than the 10 left; 0 frames
    // from 100 are allowed and give an empty array.
    if (first > plan_.frames || frames > plan_.frames - first)
        throw py::value_error("Frames " + std::to_string(first) + " to " +
                              std::to_string(first + frames) + " lie outside the span's " +
                              std::to_string(plan_.frames) + ".");
    // The array is made and its pointer taken while the GIL is held; the block below then writes
    // plain integers through the pointer.
    py::array_t<int64_t> out(static_cast<py::ssize_t>(frames));
    int64_t* data = out.mutable_data();
    {
        const py::gil_scoped_release released;
        haru::spanFrameTimes(*deployment_, plan_, first, frames, data);
    }
    return out;
}

// Registers the records, the enumeration and the two classes. Each record's fields are named in
// the order in which the record() calls above give their values.
void addDeployment(py::module_& m) {
    addRecordType(m, "ScanStats", {"files", "from_catalog", "opened"},
                  "A deployment's scan: the files looked at, those known from the catalogue and "
                  "those opened.");
    addRecordType(m, "Unreadable", {"file", "error"},
                  "A file that should have been a member of a deployment but could not be read, "
                  "and why.");
    addRecordType(m, "SpanPlan", {"span", "problem", "error"},
                  "A span planned: the Span, or None with the SpanProblem and its text.");
    m.attr("NO_RECORDINGS_TEXT") = haru::kNoRecordingsText;
    // planSpan puts a SpanProblem into its record, which can be turned into a Python object only
    // once this type is registered.
    py::enum_<haru::SpanProblem>(m, "SpanProblem", "Why a span cannot be had.")
        .value("request", haru::SpanProblem::Request, "The request itself cannot be.")
        .value("outside", haru::SpanProblem::Outside, "No recorded sample lies inside it.")
        .value("gap", haru::SpanProblem::Gap, "A gap lies inside it, and gaps fail.")
        .value("formats", haru::SpanProblem::Formats,
               "The rate or the channel count changes inside it.");
    // The two pickling functions must agree on the tuple's layout, as must those of Span below.
    py::class_<Deployment>(m, "Deployment", "A deployment scanned as the tool scans it.")
        .def(py::init<const std::vector<py::object>&, bool, const std::string&, unsigned,
                      const std::string&, bool>(),
             py::arg("paths"), py::arg("recursive"), py::arg("catalog"), py::arg("jobs") = 0,
             py::arg("name_time") = "", py::arg("prefer_name_time") = false)
        .def_property_readonly("stats", &Deployment::stats)
        .def_property_readonly(
            "stats_text", [](const Deployment& d) { return haru::scanStatsText(d.scanStats()); },
            "What haru's commands say of their scan with -v.")
        .def_property_readonly("notes", &Deployment::notes)
        .def_property_readonly("catalog", &Deployment::catalog,
                               "The catalogue the scan used (its path), or None: none was named, "
                               "or the one named could not be used.")
        .def_property_readonly("catalog_refusal", &Deployment::catalogRefusal,
                               "Why the catalogue named could not be used, or None.")
        .def_property_readonly("members",
                               [](const Deployment& d) { return d.get().members().size(); })
        .def_property_readonly("start_time",
                               [](const Deployment& d) { return d.get().startTime(); })
        .def_property_readonly("end_time", [](const Deployment& d) { return d.get().endTime(); })
        .def_property_readonly("recorded_seconds",
                               [](const Deployment& d) { return d.get().recordedSeconds(); })
        .def("timeline", &timeline, "The members in time order, as columns.")
        .def("runs", &runs, "The continuous runs, as columns.")
        .def("unreadable", &unreadable, "The (file, text) of each file that could not be read.")
        .def("plan", &planFromDeployment, py::arg("start"), py::arg("stop"), py::arg("gaps"),
             py::arg("channels"),
             "The SpanPlan from start to stop (nanoseconds since 1970): its Span, or why it cannot "
             "be had.")
        .def(py::pickle(&deploymentState, &restoreDeployment));

    // No constructor is bound, so Python gets a Span from Deployment.plan or by unpickling one,
    // and in both cases it has been planned.
    py::class_<Span>(m, "Span", "A planned span of a deployment.")
        .def_property_readonly("start_time", [](const Span& s) { return s.plan().startTime; })
        .def_property_readonly("samplerate", [](const Span& s) { return s.plan().sampleRate; })
        .def_property_readonly("frames", [](const Span& s) { return s.plan().frames; })
        .def_property_readonly("channels", [](const Span& s) { return s.plan().channels; })
        .def_property_readonly("notes", &spanNotes)
        .def("segments", &segments, "The pieces of files and of gaps, as columns.")
        .def("read", &Span::read, py::arg("first"), py::arg("frames"), py::arg("out"),
             py::arg("fill"), py::arg("scale"), py::arg("threads") = 0)
        .def("times", &Span::times, py::arg("first"), py::arg("frames"))
        .def(py::pickle(&spanState, &restoreSpan));
}

} // namespace haru_python
