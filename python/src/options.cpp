#include "options.h"

#include "analysis/calibration_options.h"
#include "base/option_values.h"

#include "deployment/metadata_file.h"

#include <pybind11/stl.h>

#include <limits>
#include <string>
#include <vector>

namespace haru_python {

namespace py = pybind11;

void addOptions(py::module_& m) {
    m.attr("MAX_JOBS") = haru::kMaxJobs;
    m.attr("MAX_CHANNEL") = haru::kMaxChannelOption;
    m.def("whole_number_problem", &haru::wholeNumberProblem, py::arg("text"), py::arg("min"),
          py::arg("max"),
          "Why the text is not a whole number from min to max, as an option's value (\"'0' is "
          "not a whole number from 1 to 1024\"), or None.");
    m.def(
        "decimal_number_problem",
        [](const std::string& text, std::optional<double> min, std::optional<double> max,
           bool aboveMin) {
            constexpr double kInfinity = std::numeric_limits<double>::infinity();
            return haru::decimalNumberProblem(text, min.value_or(-kInfinity),
                                              max.value_or(kInfinity), aboveMin);
        },
        py::arg("text"), py::arg("min") = py::none(), py::arg("max") = py::none(),
        py::arg("above_min") = false,
        "Why the text is not a number from min to max (above min when above_min; None for no "
        "bound), as an option's value, or None.");

    py::class_<haru::CalibrationOption>(m, "CalibrationOption",
                                        "A calibration option of the command lines.")
        .def_property_readonly("name", [](const haru::CalibrationOption& o) { return o.name; })
        .def_property_readonly("excludes",
                               [](const haru::CalibrationOption& o) {
                                   return std::vector<std::string>(o.excludes.begin(),
                                                                   o.excludes.end());
                               })
        .def_readonly("min", &haru::CalibrationOption::min)
        .def_readonly("max", &haru::CalibrationOption::max)
        .def_readonly("above_min", &haru::CalibrationOption::aboveMin);
    m.def("calibration_options", &haru::calibrationOptions, py::return_value_policy::reference,
          "The calibration options in the order they are checked: name, the options each "
          "excludes, and its number's range (NaN for a file).");
    m.def(
        "calibration_options_problem",
        [](const std::vector<std::string>& given, const haru::DeploymentMetadata* metadata) {
            // The settings the options come to, over the metadata file's when one is given.
            haru::CalibrationSettings settings;
            for (const std::string& name : given) {
                if (name == "--sensitivity") settings.sensitivityDb = 0;
                if (name == "--sensitivity-table") settings.sensitivityTable = name;
                if (name == "--end-to-end") settings.endToEndDb = 0;
            }
            if (metadata != nullptr)
                settings = haru::overlaidCalibration(metadata->calibration, settings);
            return haru::calibrationOptionsProblem(given, settings);
        },
        py::arg("given"), py::arg("metadata") = py::none(),
        "Why the calibration options given (by name) make no calibration, over the metadata "
        "file's calibration when one is given, or None.");
}

} // namespace haru_python
