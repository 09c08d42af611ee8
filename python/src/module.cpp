// haru._haru: the binding of the application library that the pure-Python package haru is built
// on. It maps the format modules, opens, reads and writes recordings, and formats and reads times.
#include "batch.h"
#include "calibration.h"
#include "deployment.h"
#include "detect.h"
#include "errors.h"
#include "levels.h"
#include "ltsa.h"
#include "messages.h"
#include "metadata.h"
#include "options.h"
#include "reader.h"
#include "records.h"
#include "writer.h"

#include "deployment/scan.h"
#include "haru_version.h"
#include "kavtone/kavtone.h"
#include "recordings/modules.h"
#include "recordings/nanosecond_clock.h"
#include "recordings/output_file.h"
#include "recordings/time_text.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <vector>

namespace py = pybind11;
using namespace haru_python;

namespace {

// Maps the modules of the library's own directory and of HARU_MODULE_PATH; gives a Message of
// each that failed.
py::list loadDefaultModules() {
    // The reporter keeps a pointer to this object, so it has to outlive the call that reports into
    // it.
    Messages failures;
    {
        // Reports may come in here without the GIL because the reporter stores plain C++ strings
        // under its own mutex.
        const py::gil_scoped_release released;
        haru::loadModules({}, failures.reporter());
    }
    // Building the list calls os.fsdecode, so it waits until the block has ended and the GIL is
    // held again.
    return failures.list();
}

// Maps one module and raises on failure, where loadDefaultModules returns its failures as a list
// and goes on.
void loadModule(const py::object& path) {
    const std::string bytes = pathBytes(path);
    std::string error;
    bool ok = false;
    {
        const py::gil_scoped_release released;
        ok = sfLoadModule(bytes, &error);
    }
    if (!ok) raiseHaruError(error, pathName(path));
}

// Keeps the GIL throughout, since each turn of the loop makes Python objects.
py::list loadedModules() {
    py::list modules;
    for (const SfModuleInfo& module : sfModules())
        modules.append(record("LoadedModule", pathText(module.path), module.version));
    return modules;
}

// The times of frames [first, first + count) of a recording, nanoseconds since 1970 UTC.
py::array_t<int64_t> frameTimes(double startTime, double sampleRate, int64_t first,
                                uint64_t count) {
    // With start_time 1000, sample_rate 200, first 100 and count 2, the times are 1000.5 s and
    // 1000.505 s, given as 1000500000000 and 1000505000000.
    py::array_t<int64_t> out(static_cast<py::ssize_t>(count));
    // The pointer is taken while the GIL is held. It stays good in the block below because out
    // owns the memory, and no other thread has seen the new array yet.
    int64_t* data = out.mutable_data();
    {
        const py::gil_scoped_release released;
        haru::NanosecondClock(startTime, sampleRate).fill(first, count, data);
    }
    return out;
}

} // namespace

// The name must match both the extension's file name and the haru._haru that the package imports,
// or Python finds no init function.
PYBIND11_MODULE(_haru, m) {
    m.doc() = "The application library of haru, bound for the Python package haru.";
    m.attr("__version__") = HARU_VERSION;
    // Files are created with the process's mask; read it before any thread creates one.
    haru::rememberUmask();

    // Fields are filled by position: Messages::list gives the file first, then the text.
    addRecordType(m, "Message", {"file", "text"},
                  "A report of the library: the file it is about (\"\" for none) and its text.");
    addRecordType(m, "Band", {"low", "high"}, "A band of frequencies, in Hz.");
    addRecordType(m, "LoadedModule", {"path", "version"},
                  "A format module mapped into the process: its file and its version.");

    m.def("load_default_modules", &loadDefaultModules,
          "Maps the modules beside the library and those of HARU_MODULE_PATH; returns a Message "
          "for each that failed.");
    m.def("load_module", &loadModule, py::arg("path"),
          "Maps a format module (a file); raises HaruError when it cannot be loaded.");
    m.def("modules", &loadedModules, "A LoadedModule(path, version) for each loaded module.");
    m.def("default_module_directory", &haru::defaultModuleDirectory);

    m.def("format_utc", &haru::formatUtc, py::arg("seconds"));
    m.def("format_iso_utc", &haru::formatIsoUtc, py::arg("seconds"));
    m.def("format_epoch", &haru::formatEpoch, py::arg("seconds"));
    m.def("parse_time", &haru::parseTime, py::arg("text"),
          "Seconds since 1970 of a UTC time text (2003-02-14T12:34:56.78Z, or seconds such as "
          "1045226096.78), or None.");
    m.def(
        "parse_time_ns",
        [](const std::string& text) -> std::optional<int64_t> {
            // Goes through PreciseTime because a double is too coarse here: near 1045226096
            // seconds its neighbouring values lie about 119 ns apart. An empty optional reaches
            // Python as None.
            const std::optional<haru::PreciseTime> t = haru::parsePreciseTime(text);
            if (!t) return std::nullopt;
            return t->toNanoseconds();
        },
        py::arg("text"),
        "Nanoseconds since 1970 of a UTC time text with every decimal kept (saturated to the "
        "int64 range), or None.");
    m.def("time_text_error", &haru::timeTextError, py::arg("text"),
          "Why parse_time refused the text, and the forms it reads.");
    m.def("frame_times", &frameTimes, py::arg("start_time"), py::arg("sample_rate"),
          py::arg("first"), py::arg("count"),
          "The UTC times of frames first ... first + count - 1 as nanoseconds since 1970.");
    m.def("default_catalog_path", &haru::defaultCatalogPath,
          "The catalogue the tool uses unless told otherwise; empty when none can be told.");

    addReader(m);
    addWriter(m);
    addDeployment(m);
    addCalibration(m);
    addBatch(m);
    // Comes before addOptions, which binds a function taking a DeploymentMetadata. pybind11 writes
    // signatures at binding time and can name that class Metadata there only if it is already
    // registered.
    addMetadata(m);
    addLevels(m);
    addLtsa(m);
    addDetect(m);
    addOptions(m);
}
