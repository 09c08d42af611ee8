#include "ltsa.h"

#include "deployment.h"
#include "errors.h"
#include "messages.h"
#include "records.h"

#include "base/utf8.h"
#include "deployment/deployment_ltsa.h"
#include "pictures/picture_file.h"
#include "pictures/picture_look.h"
#include "store/ltsa_store.h"

#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace haru_python {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();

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
    std::vector<size_t> members;
    std::string error;
    bool ok = false;
    {
        const py::gil_scoped_release released;
        ok = haru::ltsaMembersFor(deployment.get(), averagesOf(average, resolution, channel),
                                  start.value_or(-kForever), stop.value_or(kForever), &members,
                                  &error);
    }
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
    const std::string path = pathBytes(catalog);
    std::string error;
    bool ok = false, computed = false;
    {
        const py::gil_scoped_release released;
        ok = haru::updateLtsaMember(deployment.get(), member,
                                    averagesOf(average, resolution, channel),
                                    haru::ltsaStoreBeside(path), &error, &computed);
    }
    const MemberOutcome outcome = !ok        ? MemberOutcome::Failed
                                  : computed ? MemberOutcome::Computed
                                             : MemberOutcome::Current;
    return record("MemberResult", outcome, error);
}

// A picture file prepared before any header is read, as haru ltsa refuses one that cannot be
// written before it begins.
struct PreparedPicture {
    std::unique_ptr<haru::PictureFile> file;
};

PreparedPicture preparePicture(const py::object& output, bool overwrite) {
    const std::string path = pathBytes(output);
    std::string error;
    PreparedPicture prepared;
    prepared.file = haru::PictureFile::prepare(path, "", overwrite, &error);
    if (!prepared.file) raiseHaruError(error, pathName(output));
    return prepared;
}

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

std::optional<std::string> pictureProblem(const PictureArguments& arguments) {
    std::string error;
    if (!haru::validateLtsaPicture(pictureSettings(arguments), &error)) return error;
    return std::nullopt;
}

// LtsaDrawing: the picture drawn as haru ltsa draws it, from the catalogue at `catalog` ("" for
// none), on `jobs` threads.
py::object drawLtsa(const Deployment& deployment, PreparedPicture& picture,
                    const PictureArguments& arguments, const haru::Calibration& calibration,
                    const std::vector<std::string>& paths, const py::object& catalog,
                    unsigned jobs) {
    if (!picture.file) throw py::value_error("The picture was drawn already.");
    haru::LtsaPictureSettings settings = pictureSettings(arguments);
    settings.calibration = calibration;
    settings.name = haru::validUtf8(haru::deploymentName(paths));
    const std::string path = pathBytes(catalog);
    Messages messages;
    haru::LtsaSummary summary;
    std::string error;
    bool drawn = false, fromCatalog = false;
    {
        const py::gil_scoped_release released;
        const std::unique_ptr<haru::Catalog> open =
            path.empty() ? nullptr : haru::openAveragesCatalog(path, messages.reporter());
        fromCatalog = open != nullptr;
        haru::NoProgress quiet;
        drawn =
            haru::drawDeploymentLtsa(deployment.get(), settings, open.get(), jobs, *picture.file,
                                     messages.reporter(), quiet, &error, &summary);
        picture.file.reset();
    }
    return record("LtsaDrawing", drawn, error, messages.list(), summary.failures.size(),
                  summary.computed, summary.current, haru::ltsaLeftOutText(summary.failures.size()),
                  haru::ltsaSourcesText(summary, fromCatalog));
}

} // namespace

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
    addRecordType(m, "LtsaDrawing",
                  {"drawn", "error", "messages", "left_out", "computed", "current", "left_out_text",
                   "sources_text"},
                  "An LTSA picture drawn (or why not), the Messages on the way, the members left "
                  "out (drawn as gaps), computed and current, and what haru ltsa says of those "
                  "left out and (with -v) of where the averages came from.");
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

    py::class_<PreparedPicture>(m, "PreparedPicture",
                                "A picture file checked and begun, to be drawn once.");
    m.def("prepare_picture", &preparePicture, py::arg("output"), py::arg("overwrite"),
          "A picture file checked and begun; HaruError when it cannot be written.");

    // Settings not given take the defaults of haru ltsa's options.
    const haru::LtsaSettings averages;
    const haru::PictureLook look;
    py::class_<PictureArguments>(m, "LtsaPicture", "What an LTSA picture is drawn with.")
        .def(py::init([look](double average, std::optional<double> resolution, unsigned channel,
                             std::optional<double> start, std::optional<double> stop,
                             std::optional<double> fmin, std::optional<double> fmax,
                             bool logFrequency, std::optional<double> minDb,
                             std::optional<double> maxDb, std::optional<int> width,
                             std::optional<int> height, std::optional<std::string> colormap) {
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
    m.def("draw_ltsa", &drawLtsa, py::arg("deployment"), py::arg("picture"), py::arg("settings"),
          py::arg("calibration"), py::arg("paths"), py::arg("catalog"), py::arg("jobs"),
          "LtsaDrawing: the picture drawn as haru ltsa draws it, from the catalogue (\"\" for "
          "none). Releases the GIL.");
}

} // namespace haru_python
