/*
 * Lets Python use the option rules of the haru library, so that both command lines accept the same
 * texts and refuse them in the same words. Rules, options and pairs are bound as read-only
 * objects, and the checks over several options are bound as functions. A check reports a problem
 * as a text or None, while functions that turn text into a value raise ValueError,
 * NumberRule.value excepted. Each class is bound before the constants made from it are cast, which
 * the import depends on.
 */
#include "options.h"

#include "records.h"

#include "analysis/calibration_options.h"
#include "base/option_rules.h"
#include "base/option_values.h"
#include "convert/convert.h"
#include "detect/detect_options.h"
#include "pictures/ltsa_options.h"
#include "recordings/option_times.h"

#include "views/metadata_file.h"

#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace haru_python {

namespace py = pybind11;

namespace {

// A number as the rule gives it: an int for a whole rule, else a float; None for none.
py::object ruleNumber(const haru::NumberRule& rule, std::optional<double> value) {
    // Shared by parsed values and defaults, so both reach Python with the same type.
    if (!value) return py::none();
    // A whole rule turns 8.0 into the int 8, which Python accepts as a count or an index where it
    // would refuse the float. The cast drops any fraction, so it relies on the rule having let
    // through whole values.
    if (rule.whole) return py::int_(static_cast<long long>(*value));
    return py::float_(*value);
}

// The value of an option's text by its rule; ValueError with "NAME: why" when it takes no such
// text.
py::object optionValue(const haru::NumberOption& option, const std::string& text) {
    // Checked before the value is taken, so a refusal carries its reason. For "0" under a whole
    // rule from 1 to 1024 the message is "NAME: '0' is not a whole number from 1 to 1024".
    if (const auto problem = option.rule.problem(text))
        throw py::value_error(std::string(option.name) + ": " + *problem);
    return ruleNumber(option.rule, option.rule.value(text));
}

} // namespace

void addOptions(py::module_& m) {
    // No constructor is bound here or for the other classes below, so Python reads the library's
    // rules but cannot make its own.
    py::class_<haru::NumberRule>(m, "NumberRule",
                                 "What a numeric option of the command lines takes.")
        .def_readonly("whole", &haru::NumberRule::whole)
        .def_readonly("min", &haru::NumberRule::min)
        .def_readonly("max", &haru::NumberRule::max)
        .def_readonly("above_min", &haru::NumberRule::aboveMin)
        .def("problem", &haru::NumberRule::problem, py::arg("text"),
             "Why the text is not such a number (\"'0' is not a whole number from 1 to 1024\"), "
             "or None.")
        .def(
            "value",
            [](const haru::NumberRule& rule, const std::string& text) {
                // A text that is no such number gives None here, where NumberOption.value raises
                // ValueError.
                return ruleNumber(rule, rule.value(text));
            },
            py::arg("text"), "The number of the text (an int for whole numbers), or None.");
    py::class_<haru::NumberOption>(m, "NumberOption",
                                   "A numeric option of the command lines, its rule and default.")
        .def_property_readonly("name", [](const haru::NumberOption& o) { return o.name; })
        .def_readonly("rule", &haru::NumberOption::rule)
        .def_property_readonly(
            "default",
            [](const haru::NumberOption& o) { return ruleNumber(o.rule, o.defaultValue); },
            "Its value when not given (an int for whole numbers), or None.")
        .def("value", &optionValue, py::arg("text"),
             "The number of the text (an int for whole numbers); ValueError with the option's "
             "name and why when it takes no such text.");
    // py::cast needs NumberOption to be registered already; moved above the class, this line would
    // make the import fail. The constant is copied, so the attribute belongs to Python.
    m.attr("JOBS_OPTION") = py::cast(haru::kJobsOption);
    m.attr("CHANNEL_OPTION") = py::cast(haru::kChannelOption);
    // With this policy a returned reference is wrapped where it lies, neither copied nor owned.
    // That suits storage which lasts as long as the process; a list rebuilt on later calls would
    // leave Python with dangling objects.
    m.def("ltsa_number_options", &haru::ltsaNumberOptions, py::return_value_policy::reference,
          "The numeric options of the commands that draw a deployment's LTSA, in order.");
    m.def("detect_number_options", &haru::detectNumberOptions, py::return_value_policy::reference,
          "The numeric options of the detector's commands, in order.");
    m.def("band_option_problem", &haru::bandOptionProblem, py::arg("text"),
          "Why --band's text is no band LO-HI in Hz (with the option's name), or None.");

    // window_times fills this by position, start first.
    addRecordType(m, "WindowTimes", {"start", "stop"},
                  "The seconds of --from and --to (since 1970 UTC), None where not given.");
    m.def(
        "window_times",
        [](const std::optional<std::string>& from, const std::optional<std::string>& to,
           bool ordered) {
            std::string error;
            const std::optional<haru::WindowTimes> window =
                haru::windowTimes(from, to, ordered, &error);
            // Thrown as ValueError rather than HaruError, with the text that windowTimes left in
            // error.
            if (!window) throw py::value_error(error);
            // Keeps a missing time apart from a time of 0: no --from gives None, while
            // 1970-01-01T00:00:00Z gives 0.0. The result is a double, so digits finer than about a
            // tenth of a microsecond are lost for present-day times.
            const auto seconds = [](const std::optional<haru::PreciseTime>& t) {
                return t ? std::optional<double>(t->toSeconds()) : std::nullopt;
            };
            return record("WindowTimes", seconds(window->from), seconds(window->to));
        },
        py::arg("start"), py::arg("stop"), py::arg("ordered"),
        "WindowTimes: the seconds of --from and --to; ValueError with the command "
        "line's text for a time that is none, or, when `ordered`, a --from not before --to.");

    m.def("required_text", &haru::requiredText, py::arg("name"),
          "\"NAME is required\": the refusal of a command line without an argument or option it "
          "needs, in the tool's words.");
    // A pair holds the rule alone. The caller passes in whether each of the two options was given,
    // so one object serves any number of command lines.
    py::class_<haru::OptionPair>(m, "OptionPair",
                                 "An option of the command lines that excludes or needs another.")
        .def_property_readonly("option", [](const haru::OptionPair& p) { return p.option; })
        .def_property_readonly("other", [](const haru::OptionPair& p) { return p.other; })
        .def("problem", &haru::OptionPair::problem, py::arg("option_given"), py::arg("other_given"),
             "Why a command line with the option given (or not) and the other given (or not) "
             "breaks the rule, in the tool's words (\"--catalog excludes --no-catalog\"), or "
             "None.");
    m.def("deployment_option_pairs", &haru::deploymentOptionPairs,
          py::return_value_policy::reference,
          "The OptionPairs of the options of every command over a deployment, in the order the "
          "tool checks them.");
    // Needs OptionPair registered above, as JOBS_OPTION needs NumberOption.
    m.attr("ALLOW_SAME_START_PAIR") = py::cast(haru::kAllowSameStartPair);
    m.attr("BATCH_PATHS_TEXT") = haru::kBatchPathsText;

    py::class_<haru::CalibrationOption>(m, "CalibrationOption",
                                        "A calibration option of the command lines.")
        .def_property_readonly("name", [](const haru::CalibrationOption& o) { return o.name; })
        .def_readonly("number", &haru::CalibrationOption::number,
                      "The NumberRule of its number; None for a file.");
    m.def("calibration_options", &haru::calibrationOptions, py::return_value_policy::reference,
          "The calibration options in the order they are checked: name and its number's rule.");
    // Without the reference policy used for the lists above, pybind11 copies or moves each pair
    // into an object that Python owns.
    m.def("calibration_option_pairs", &haru::calibrationOptionPairs,
          "The OptionPairs of the calibration options (which excludes which), in the order the "
          "tool checks them.");
    m.def(
        "calibration_options_problem",
        [](const std::vector<std::string>& given, const haru::DeploymentMetadata* metadata) {
            // The settings the options come to, over the metadata file's when one is given.
            haru::CalibrationSettings settings;
            // Only names come in, so a setting is marked as present with 0 or with the option's
            // own name. A present 0 is not the same as an empty optional. Other names leave the
            // settings alone and reach the check through `given`.
            for (const std::string& name : given) {
                if (name == "--sensitivity") settings.sensitivityDb = 0;
                if (name == "--sensitivity-table") settings.sensitivityTable = name;
                if (name == "--end-to-end") settings.endToEndDb = 0;
            }
            // None from Python arrives as a null pointer. The overlay comes after the loop because
            // the options must win over the file: for ["--sensitivity"], the marked sensitivity is
            // laid over whatever calibration the file gives.
            if (metadata != nullptr)
                settings = haru::overlaidCalibration(metadata->calibration, settings);
            return haru::calibrationOptionsProblem(given, settings);
        },
        py::arg("given"), py::arg("metadata") = py::none(),
        "Why the calibration options given (by name) make no calibration, over the metadata "
        "file's calibration when one is given, or None.");
}

} // namespace haru_python
