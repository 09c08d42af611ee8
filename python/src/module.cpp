// haru._haru: the binding of the application library that the pure-Python package haru is built
// on. It maps the format modules, opens, reads and writes recordings, and formats and reads times.
#include "batch.h"
#include "errors.h"
#include "reader.h"
#include "writer.h"

#include "kavtone/kavtone.h"
#include "recordings/modules.h"
#include "recordings/output_file.h"
#include "recordings/time_text.h"

#include <pybind11/stl.h>

#include <mutex>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace haru_python;

namespace {

using Failures = std::vector<std::pair<std::string, std::string>>;

// Maps the modules of the library's own directory and of HARU_MODULE_PATH; gives the (file, text)
// of each that failed.
Failures loadDefaultModules() {
    Failures failures;
    std::mutex mutex;
    const py::gil_scoped_release released;
    haru::loadModules({}, [&](const std::string& file, const std::string& text) {
        const std::lock_guard lock(mutex);
        failures.emplace_back(file, text);
    });
    return failures;
}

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

std::vector<std::pair<std::string, std::string>> loadedModules() {
    std::vector<std::pair<std::string, std::string>> modules;
    for (const SfModuleInfo& module : sfModules())
        modules.emplace_back(module.path, module.version);
    return modules;
}

} // namespace

PYBIND11_MODULE(_haru, m) {
    m.doc() = "The application library of haru, bound for the Python package haru.";
    m.attr("__version__") = HARU_VERSION;
    // Files are created with the process's mask; read it before any thread creates one.
    haru::rememberUmask();

    m.def("load_default_modules", &loadDefaultModules,
          "Maps the modules beside the library and those of HARU_MODULE_PATH; returns the "
          "(file, text) of each that failed.");
    m.def("load_module", &loadModule, py::arg("path"),
          "Maps a format module (a file); raises HaruError when it cannot be loaded.");
    m.def("modules", &loadedModules, "The (path, version) of each loaded module.");
    m.def("default_module_directory", &haru::defaultModuleDirectory);

    m.def("format_utc", &haru::formatUtc, py::arg("seconds"));
    m.def("format_iso_utc", &haru::formatIsoUtc, py::arg("seconds"));
    m.def("format_epoch", &haru::formatEpoch, py::arg("seconds"));
    m.def("parse_time", &haru::parseTime, py::arg("text"),
          "Seconds since 1970 of a UTC time text (2003-02-14T12:34:56.78Z, or seconds such as "
          "1045226096.78), or None.");

    addReader(m);
    addWriter(m);
    addBatch(m);
}
