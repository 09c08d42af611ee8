/*
 * Gives Python a Metadata object around a haru::DeploymentMetadata that the library parses. The
 * constructor reads the file, and the parsed value is what the properties show. calibration() lays
 * the caller's settings over the file's and makes a haru::Calibration from the result, leaving the
 * object as it was. Pickling carries the path and the text, so unpickling parses again. Reading a
 * file and making a calibration run with the GIL released, and their errors are raised once it is
 * held again.
 */
#include "metadata.h"

#include "errors.h"
#include "records.h"

#include "analysis/calibration.h"
#include "views/metadata_file.h"

#include <pybind11/stl.h>

#include <filesystem>
#include <optional>
#include <string>

namespace haru_python {

namespace {

using haru::DeploymentMetadata;

DeploymentMetadata readMetadata(const py::object& path) {
    // Turned into a C++ string while the GIL is held, because the Python object may not be touched
    // in the block below.
    const std::string name = pathBytes(path);
    std::string error;
    std::optional<DeploymentMetadata> metadata;
    {
        const py::gil_scoped_release released;
        metadata = haru::readMetadataFile(name, &error);
    }
    // Raised outside the block, since making a Python exception needs the GIL.
    if (!metadata) raiseHaruError(error, pathName(path));
    return std::move(*metadata);
}

// The file's calibration under the given settings, which win (as a command line's options).
haru::Calibration calibrationUnder(const DeploymentMetadata& m, std::optional<double> fullScale,
                                   std::optional<double> gain, std::optional<double> sensitivity,
                                   std::optional<double> endToEnd,
                                   const std::optional<py::object>& table) {
    const haru::CalibrationSettings given{fullScale, gain, sensitivity, endToEnd,
                                          table ? pathBytes(*table) : std::string()};
    // The second argument wins. The result is a new value and m is const, so one Metadata can be
    // asked again with other settings.
    const haru::CalibrationSettings settings = haru::overlaidCalibration(m.calibration, given);
    std::string error;
    std::optional<haru::Calibration> c;
    {
        const py::gil_scoped_release released;
        c = haru::Calibration::make(settings, &error);
    }
    if (!c) raiseHaruError(error, py::none());
    return std::move(*c);
}

// The calibration settings the file gives, by the keys it gives them with.
py::dict metadataCalibration(const DeploymentMetadata& m) {
    py::dict d;
    const haru::CalibrationSettings& c = m.calibration;
    // Tests whether a value is present, not whether it is nonzero: a gain of 0 dB gives {"gain":
    // 0.0}, while a key the file leaves out is missing from the dict.
    if (c.fullScaleVolts) d["full_scale"] = *c.fullScaleVolts;
    if (c.gainDb) d["gain"] = *c.gainDb;
    if (c.sensitivityDb) d["sensitivity"] = *c.sensitivityDb;
    if (c.endToEndDb) d["end_to_end"] = *c.endToEndDb;
    // An empty name means the file gives no table. Bytes are used because a path need not be
    // UTF-8.
    if (!c.sensitivityTable.empty()) d["sensitivity_table"] = py::bytes(c.sensitivityTable);
    return d;
}

py::object metadataPosition(const DeploymentMetadata& m) {
    if (!m.position) return py::none();
    return record("MetadataPosition", m.position->latitude, m.position->longitude);
}

// Pickled as the file's name and text, read again (with relative tables from the same
// directory) where it is unpickled.
py::tuple metadataState(const DeploymentMetadata& m) {
    // metadataRestore reads these two by index, so a change of order or count here must be made
    // there too.
    return py::make_tuple(py::bytes(m.path), py::bytes(m.content));
}

DeploymentMetadata metadataRestore(const py::tuple& s) {
    const std::string path = s[0].cast<std::string>(), content = s[1].cast<std::string>();
    std::string error;
    // Relative tables are looked up from the directory part of the path: "/data/a/meta.yaml" gives
    // "/data/a".
    std::optional<DeploymentMetadata> m = haru::parseMetadata(
        content, path, std::filesystem::path(path).parent_path().string(), &error);
    if (!m) raiseHaruError(error, py::none());
    return std::move(*m);
}

} // namespace

void addMetadata(py::module_& m) {
    // metadataPosition fills this record by position, so latitude must stay before longitude in
    // both places.
    addRecordType(m, "MetadataPosition", {"latitude", "longitude"},
                  "Where a deployment's metadata file puts it, in degrees (negative south and "
                  "west).");
    py::class_<DeploymentMetadata>(m, "Metadata",
                                   "A deployment's metadata file (YAML or JSON), read and checked.")
        .def(py::init(&readMetadata), py::arg("path"))
        .def_property_readonly(
            "path", [](const DeploymentMetadata& d) { return py::bytes(d.path); },
            "The file's path, as bytes.")
        .def_property_readonly(
            "content", [](const DeploymentMetadata& d) { return d.content; }, "The file's text.")
        .def_property_readonly(
            "texts", [](const DeploymentMetadata& d) { return d.texts; },
            "The text keys the file gives (title, summary, ...), as a dict.")
        .def_property_readonly("position", &metadataPosition, "The MetadataPosition, or None.")
        .def_property_readonly(
            "depth", [](const DeploymentMetadata& d) { return d.depth; },
            "Metres below the surface, or None.")
        .def_property_readonly("calibration_settings", &metadataCalibration,
                               "The calibration keys the file gives and their values, as a dict.")
        .def_property_readonly("heading", &haru::metadataHeading,
                               "The title and position as haru timeline shows them.")
        .def("calibration", &calibrationUnder, py::kw_only(), py::arg("full_scale") = py::none(),
             py::arg("gain") = py::none(), py::arg("sensitivity") = py::none(),
             py::arg("end_to_end") = py::none(), py::arg("sensitivity_table") = py::none(),
             "The file's calibration with the settings given in place of its own (a form "
             "replaces its forms; full scale and gain one by one); HaruError when it cannot be.")
        .def(py::pickle(&metadataState, &metadataRestore));
}

} // namespace haru_python
