/*
 * Lets Python compute, draw and export the long-term averages of a deployment, with the long
 * library calls run while the GIL is released. Averages can be brought up to date piecemeal:
 * ltsaMembers gives the member numbers and updateMember stores the averages of one of them beside
 * the catalogue. A picture takes two steps, preparePicture beginning the file and drawLtsa using
 * it up. An array also takes two: planArray fixes the shape, Python allocates that much, and
 * fillArray writes into it. Refused members and failed drawings come back inside records, while
 * preparing a picture, planning and filling raise HaruError.
 */
#include "ltsa.h"

#include "deployment.h"
#include "errors.h"
#include "messages.h"
#include "records.h"

#include "base/utf8.h"
#include "pictures/picture_file.h"
#include "pictures/picture_look.h"
#include "store/ltsa_array.h"
#include "store/ltsa_store.h"
#include "views/deployment_ltsa.h"
#include "views/metadata_file.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace haru_python {

namespace {

// Stands in for a bound that was not given, so that an open span needs no separate case: with no
// start and a stop of 3600, the span handed on is [-infinity, 3600).
constexpr double kForever = std::numeric_limits<double>::infinity();

// The one place where the three arguments become settings, so that updating a member, drawing a
// picture and filling an array with equal arguments ask for equal averages. A resolution of None
// is passed on unset, and fields not named here keep the library's defaults.
haru::LtsaSettings averagesOf(double average, std::optional<double> resolution, unsigned channel) {
    haru::LtsaSettings settings;
    settings.average = average;
    settings.resolution = resolution;
    settings.channel = channel;
    return settings;
}

// LtsaMembers(refusal, members): why the settings do not fit the deployment (None when they do),
// and the members whose averages a picture of [start, stop) draws.
py::object ltsaMembers(const Deployment& deployment, double average,
                       std::optional<double> resolution, unsigned channel,
                       std::optional<double> start, std::optional<double> stop) {
    // Both results are plain C++ values, filled without the GIL and turned into Python objects
    // only once it is held again.
    std::vector<size_t> members;
    std::string error;
    bool ok = false;
    {
        const py::gil_scoped_release released;
        ok = haru::ltsaMembersFor(deployment.get(), averagesOf(average, resolution, channel),
                                  start.value_or(-kForever), stop.value_or(kForever), &members,
                                  &error);
    }
    // A refusal is returned, not raised, and with an empty list, so a caller can loop over the
    // members in either case but has to look at the refusal to tell "does not fit" from "nothing
    // in this span".
    if (!ok) return record("LtsaMembers", error, py::list());
    return record("LtsaMembers", py::none(), members);
}

// What became of one member's averages.
enum class MemberOutcome { Computed, Current, Failed };

// MemberResult(outcome, error): computed (and stored in the store beside the catalogue), current
// (left as it was) or failed with the reason. Only the store's files are written, never the
// catalogue, so that workers on any machine of a shared file system can do it at once.
py::object updateMember(const Deployment& deployment, size_t member, double average,
                        std::optional<double> resolution, unsigned channel,
                        const py::object& catalog) {
    // Reads a Python object, so it has to come before the GIL is released.
    const std::string path = pathBytes(catalog);
    std::string error;
    bool ok = false, computed = false;
    {
        const py::gil_scoped_release released;
        ok = haru::updateLtsaMember(deployment.get(), member,
                                    averagesOf(average, resolution, channel),
                                    haru::ltsaStoreBeside(path), &error, &computed);
    }
    // Failure is tested first, so it wins whatever `computed` holds: ok = false with computed =
    // true still gives Failed. With ok = true, `computed` alone separates Computed from Current.
    const MemberOutcome outcome = !ok        ? MemberOutcome::Failed
                                  : computed ? MemberOutcome::Computed
                                             : MemberOutcome::Current;
    return record("MemberResult", outcome, error);
}

// A picture file prepared before any header is read, as haru ltsa refuses one that cannot be
// written before it begins.
struct PreparedPicture {
    // Owned by this object alone until drawLtsa resets it. An empty pointer is what marks a
    // picture as used, so preparePicture never returns one.
    std::unique_ptr<haru::PictureFile> file;
};

// Raises under the Python name of the output when the library gives no file. The result can only
// be moved, as it owns the file, and Python then holds it until it is drawn or dropped.
PreparedPicture preparePicture(const py::object& output, bool overwrite) {
    const std::string path = pathBytes(output);
    std::string error;
    PreparedPicture prepared;
    prepared.file = haru::PictureFile::prepare(path, "", overwrite, &error);
    if (!prepared.file) raiseHaruError(error, pathName(output));
    return prepared;
}

// Filled by position in the LtsaPicture constructor, so the order of the fields matters: start,
// stop, fmin and fmax share one type, and swapping two of them here would still compile and
// quietly exchange their values.
struct PictureArguments {
    double average;
    std::optional<double> resolution;
    unsigned channel;
    std::optional<double> start, stop, fmin, fmax;
    bool logFrequency;
    std::optional<double> minDb, maxDb;
    int width, height;
    std::string colormap;
};

// Used both to check the settings and to draw with them, so that what was checked is what is
// drawn. The calibration and the name are not set here; drawLtsa adds them. Limits left at None
// stay unset in the settings.
haru::LtsaPictureSettings pictureSettings(const PictureArguments& a) {
    haru::LtsaPictureSettings s;
    s.averages = averagesOf(a.average, a.resolution, a.channel);
    s.from = a.start;
    s.to = a.stop;
    s.fmin = a.fmin;
    s.fmax = a.fmax;
    s.logFrequency = a.logFrequency;
    s.look.minDb = a.minDb;
    s.look.maxDb = a.maxDb;
    s.look.width = a.width;
    s.look.height = a.height;
    s.look.colormap = a.colormap;
    return s;
}

// Needs neither a deployment nor a file, so settings can be checked before either exists. The
// library's reason is returned as text, and None means that it accepted them.
std::optional<std::string> pictureProblem(const PictureArguments& arguments) {
    std::string error;
    if (!haru::validateLtsaPicture(pictureSettings(arguments), &error)) return error;
    return std::nullopt;
}

// LtsaDrawing: the picture drawn as haru ltsa draws it, from the catalogue at `catalog` ("" for
// none), on `jobs` threads.
py::object drawLtsa(const Deployment& deployment, PreparedPicture& picture,
                    const PictureArguments& arguments, const haru::Calibration& calibration,
                    const std::vector<std::string>& paths, const py::object& catalog, unsigned jobs,
                    const haru::DeploymentMetadata* metadata) {
    // The drawing below empties the pointer, so a second call with the same picture ends here with
    // a ValueError instead of using a null file.
    if (!picture.file) throw py::value_error("The picture was drawn already.");
    haru::LtsaPictureSettings settings = pictureSettings(arguments);
    settings.calibration = calibration;
    const std::string name = haru::deploymentName(paths);
    // A title in the metadata comes before the name derived from the paths, which serves when
    // there is no metadata or it has no title. File names may hold bytes that are not UTF-8, hence
    // the conversion of whichever is chosen.
    settings.name = haru::validUtf8(metadata != nullptr ? metadata->titleOr(name) : name);
    const std::string path = pathBytes(catalog);
    // Collects what the library reports while the GIL is released; messages.list() makes the
    // Python list only after the block, when it is held again.
    Messages messages;
    haru::LtsaSummary summary;
    std::string error;
    bool drawn = false, fromCatalog = false;
    {
        const py::gil_scoped_release released;
        // Null both without a path and when opening gives no catalogue. Neither stops the drawing,
        // which gets a null pointer then; `fromCatalog` keeps the difference for the text on
        // sources, since `open` is gone after the block.
        const std::unique_ptr<haru::Catalog> open =
            path.empty() ? nullptr : haru::openAveragesCatalog(path, messages.reporter());
        fromCatalog = open != nullptr;
        haru::NoProgress quiet;
        drawn =
            haru::drawDeploymentLtsa(deployment.get(), settings, open.get(), jobs, *picture.file,
                                     messages.reporter(), quiet, &error, &summary);
        // Gives up the file whether or not the drawing succeeded, so a failed picture cannot be
        // retried with the same object and has to be prepared again. Done inside the block, so
        // that letting go of the file does not hold the GIL.
        picture.file.reset();
    }
    return record("LtsaDrawing", drawn, error, messages.list(), summary.failures.size(),
                  summary.computed, summary.current, haru::ltsaLeftOutText(summary.failures.size()),
                  haru::ltsaSourcesText(summary, fromCatalog));
}

// The long-term averages of a span as one array (store/ltsa_array.h), planned first so that
// Python makes the array the levels go into.
struct LtsaArray {
    // Shared, so that the deployment outlives the Python object it came from for as long as this
    // plan exists. Declared before the runs, it is also destroyed after them.
    std::shared_ptr<const haru::Deployment> deployment; // which the runs read
    haru::LtsaSettings settings;
    // Kept from planning to filling: the plan was made from these runs, and the failures of a fill
    // name their members by index into them, so they must not be changed in between.
    std::vector<haru::ChannelRun> runs;
    haru::LtsaArrayPlan plan;
    py::list notes; // Messages of runs left out
};

LtsaArray planArray(const Deployment& deployment, double average, std::optional<double> resolution,
                    unsigned channel, std::optional<double> start, std::optional<double> stop) {
    // Made before the GIL is released, because its `notes` member creates a Python list on
    // construction.
    LtsaArray a;
    a.deployment = deployment.shared();
    a.settings = averagesOf(average, resolution, channel);
    std::string error;
    bool ok = false;
    Messages messages;
    {
        const py::gil_scoped_release released;
        const double from = start.value_or(-kForever), to = stop.value_or(kForever);
        // Each step relies on the one before it: the settings are checked, then runs are found for
        // them, then the array is planned from those runs. The && stops at the first failure, so
        // `error` holds the reason of that step.
        ok = haru::validateLtsaSettings(a.settings, &error) &&
             haru::ltsaRunsFor(*a.deployment, a.settings, from, to, messages.reporter(), &a.runs,
                               &error) &&
             haru::planLtsaArray(a.runs, a.settings, from, to, &a.plan, &error);
    }
    if (!ok) raiseHaruError(error, py::none());
    a.notes = messages.list();
    return a;
}

// LtsaFill(failures, computed, current, unit): the levels into `out` (rows × columns float32),
// the members left out as Messages.
py::object fillArray(LtsaArray& a, const py::array_t<float, py::array::c_style>& out,
                     const haru::Calibration* calibration, const py::object& catalog,
                     unsigned jobs) {
    // The number of dimensions is tested first, because shape(0) and shape(1) are valid only for
    // an array that has them. A plan of 10 rows and 3 columns accepts (10, 3) and refuses (3, 10),
    // although both hold 30 values.
    if (out.ndim() != 2 || std::size_t(out.shape(0)) != a.plan.rows() ||
        std::size_t(out.shape(1)) != a.plan.columns() || !out.writeable())
        throw py::value_error("The array must be writable float32 of the plan's shape.");
    // Const only because `out` is a const reference; writeable() was checked above. In C order the
    // rows lie end to end, so with 3 columns row 2 begins at levels[6]. The pointer is taken while
    // the GIL is held, for use without it.
    float* levels = const_cast<float*>(out.data());
    const std::string path = pathBytes(catalog);
    haru::LtsaFillSummary summary;
    std::string error;
    bool ok = false;
    {
        const py::gil_scoped_release released;
        std::unique_ptr<haru::LtsaStore> store;
        if (!path.empty()) store = haru::LtsaStore::open(haru::ltsaStoreBeside(path), &error);
        // An empty path goes on with a null store, but a path whose store does not open fails the
        // whole call with the error from open. This is stricter than drawLtsa, which draws on
        // without a catalogue.
        ok = (path.empty() || store) &&
             haru::fillLtsaArray(a.runs, a.plan, a.settings,
                                 calibration != nullptr ? *calibration : haru::Calibration{},
                                 store.get(), int(jobs), levels, &summary, &error);
    }
    if (!ok) raiseHaruError(error, py::none());
    py::list failures;
    // Reached only when the fill as a whole succeeded; members that failed are listed, not raised.
    // A failure with run 1 and member 0 takes its name from a.runs[1].members[0].
    for (const haru::LtsaFailure& f : summary.failures)
        failures.append(record("Message", Messages::fsText(a.runs[f.run].members[f.member].name),
                               Messages::fsText(f.text)));
    // Has to follow the same choice as the fill above, given calibration or default one, or the
    // unit would not belong to the levels.
    return record("LtsaFill", failures, summary.computed, summary.current,
                  calibration != nullptr ? calibration->psdUnit() : haru::Calibration{}.psdUnit());
}

// Copies into a new array, so every read of such a property costs a copy, and changing the result
// in Python leaves the plan as it was.
template <typename T> py::array_t<T> arrayOf(const std::vector<T>& values) {
    py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

} // namespace

// The enum has to be registered before a MemberOutcome can be converted for a MemberResult.
void addLtsa(py::module_& m) {
    py::enum_<MemberOutcome>(m, "MemberOutcome", "What became of a member's averages.")
        .value("computed", MemberOutcome::Computed, "Computed from its samples and stored.")
        .value("current", MemberOutcome::Current, "Current in the store, left as they were.")
        .value("failed", MemberOutcome::Failed, "Failed; the error says why.");
    addRecordType(m, "LtsaMembers", {"refusal", "members"},
                  "Why the settings do not fit the deployment (None when they do), and the "
                  "members (their numbers) whose averages the picture draws.");
    addRecordType(m, "MemberResult", {"outcome", "error"},
                  "A member's averages brought up to date: its MemberOutcome and the error of a "
                  "failed one.");
    // These names line up by position with the values drawLtsa passes to record(), so a field
    // added or moved here needs the same change there.
    addRecordType(m, "LtsaDrawing",
                  {"drawn", "error", "messages", "left_out", "computed", "current", "left_out_text",
                   "sources_text"},
                  "An LTSA picture drawn (or why not), the Messages on the way, the members left "
                  "out (drawn as gaps), computed and current, and what haru ltsa says of those "
                  "left out and (with -v) of where the averages came from.");
    addRecordType(m, "LtsaFill", {"failures", "computed", "current", "unit"},
                  "The long-term averages filled into an array: the Messages of members left out "
                  "(as gaps), how many were computed and how many current in the store, and the "
                  "levels' unit.");
    // No constructor is bound, so Python gets one only from ltsa_array, with its plan complete.
    // `shape` is there to allocate the array that `fill` then accepts.
    py::class_<LtsaArray>(m, "LtsaArray", "The long-term averages of a span, planned as an array.")
        .def_property_readonly("times", [](const LtsaArray& a) { return arrayOf(a.plan.times); })
        .def_property_readonly("efforts",
                               [](const LtsaArray& a) { return arrayOf(a.plan.efforts); })
        .def_property_readonly("frequencies",
                               [](const LtsaArray& a) { return arrayOf(a.plan.frequencies); })
        .def_property_readonly(
            "shape",
            [](const LtsaArray& a) { return py::make_tuple(a.plan.rows(), a.plan.columns()); })
        .def_property_readonly("samplerate",
                               [](const LtsaArray& a) { return a.plan.geometry.sampleRate; })
        .def_property_readonly("fft", [](const LtsaArray& a) { return a.plan.geometry.fft; })
        .def_readonly("notes", &LtsaArray::notes)
        .def("fill", &fillArray, py::arg("out"), py::arg("calibration"), py::arg("catalog"),
             py::arg("jobs"),
             "LtsaFill: the levels in dB into `out`, from the store beside the catalogue (b\"\" "
             "for none). Releases the GIL.");
    m.def("ltsa_array", &planArray, py::arg("deployment"), py::arg("average"),
          py::arg("resolution"), py::arg("channel"), py::arg("start"), py::arg("stop"),
          "The rows and columns of the long-term averages of [start, stop); HaruError when the "
          "settings do not fit. Releases the GIL.");
    m.def("ltsa_members", &ltsaMembers, py::arg("deployment"), py::arg("average"),
          py::arg("resolution"), py::arg("channel"), py::arg("start"), py::arg("stop"),
          "LtsaMembers: why the settings do not fit the deployment (None when they do) and the "
          "members whose averages a picture of [start, stop) draws. Releases the GIL.");
    m.def("update_ltsa_member", &updateMember, py::arg("deployment"), py::arg("member"),
          py::arg("average"), py::arg("resolution"), py::arg("channel"), py::arg("catalog"),
          "MemberResult: one member's averages brought up to date in the store beside the "
          "catalogue. Releases the GIL.");
    m.def("picture_output_problem", &haru::pictureOutputProblem, py::arg("output"),
          py::arg("standard_output_is_terminal"),
          "Why a picture cannot be written under this name (no format in it, or standard output "
          "when that is a terminal), or None.");

    // Bound without a constructor or methods: Python can only receive it from prepare_picture and
    // pass it to draw_ltsa.
    py::class_<PreparedPicture>(m, "PreparedPicture",
                                "A picture file checked and begun, to be drawn once.");
    m.def("prepare_picture", &preparePicture, py::arg("output"), py::arg("overwrite"),
          "A picture file checked and begun; HaruError when it cannot be written.");

    // Settings not given take the defaults of haru ltsa's options.
    const haru::LtsaSettings averages;
    // Captured by value in the constructor below, which runs long after this function has
    // returned; a reference would dangle.
    const haru::PictureLook look;
    py::class_<PictureArguments>(m, "LtsaPicture", "What an LTSA picture is drawn with.")
        .def(py::init([look](double average, std::optional<double> resolution, unsigned channel,
                             std::optional<double> start, std::optional<double> stop,
                             std::optional<double> fmin, std::optional<double> fmax,
                             bool logFrequency, std::optional<double> minDb,
                             std::optional<double> maxDb, std::optional<int> width,
                             std::optional<int> height, std::optional<std::string> colormap) {
                 // Width, height and colormap take their defaults here, so a caller may pass None
                 // for them explicitly. Average and channel have theirs in the signature and do
                 // not accept None.
                 return PictureArguments{average,
                                         resolution,
                                         channel,
                                         start,
                                         stop,
                                         fmin,
                                         fmax,
                                         logFrequency,
                                         minDb,
                                         maxDb,
                                         width.value_or(look.width),
                                         height.value_or(look.height),
                                         colormap.value_or(look.colormap)};
             }),
             py::arg("average") = averages.average, py::arg("resolution") = py::none(),
             py::arg("channel") = averages.channel, py::arg("start") = py::none(),
             py::arg("stop") = py::none(), py::arg("fmin") = py::none(),
             py::arg("fmax") = py::none(), py::arg("log_frequency") = false,
             py::arg("min_db") = py::none(), py::arg("max_db") = py::none(),
             py::arg("width") = py::none(), py::arg("height") = py::none(),
             py::arg("colormap") = py::none())
        .def("problem", &pictureProblem, "Why the settings cannot make a picture, or None.");
    // Metadata left at None arrives in drawLtsa as a null pointer, and the picture is then named
    // from `paths`.
    m.def("draw_ltsa", &drawLtsa, py::arg("deployment"), py::arg("picture"), py::arg("settings"),
          py::arg("calibration"), py::arg("paths"), py::arg("catalog"), py::arg("jobs"),
          py::arg("metadata") = py::none(),
          "LtsaDrawing: the picture drawn as haru ltsa draws it, from the catalogue (\"\" for "
          "none), named by the metadata file's title when it gives one. Releases the GIL.");
}

} // namespace haru_python
