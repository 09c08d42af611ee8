/*
 * Exposes the library's Calibration to Python with read-only properties, the pressure factor and
 * pickling. Construction goes through makeCalibration, which lets the library check the settings
 * and turns a refusal into a HaruError. Pickling stores the kind's name and the values in a tuple,
 * and restore picks the way to build the object again from that name. A table is restored from its
 * stored rows, so the table's file is not needed then.
 */
#include "calibration.h"

#include "errors.h"
#include "records.h"

#include "analysis/calibration.h"
#include "analysis/pressure.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

namespace haru_python {

namespace {

using haru::Calibration;

// An argument left out stays an empty optional, so the library can tell a gain that was not given
// from a gain of 0. A table that was not given becomes an empty path.
Calibration makeCalibration(std::optional<double> fullScale, std::optional<double> gain,
                            std::optional<double> sensitivity, std::optional<double> endToEnd,
                            const std::optional<py::object>& table) {
    haru::CalibrationSettings settings{fullScale, gain, sensitivity, endToEnd,
                                       table ? pathBytes(*table) : std::string()};
    std::string error;
    std::optional<Calibration> c;
    {
        // The settings already hold C++ values only, so the library can work without the GIL. The
        // error is raised after the block, because raising a Python exception needs the GIL again.
        const py::gil_scoped_release released;
        c = Calibration::make(settings, &error);
    }
    if (!c) raiseHaruError(error, py::none());
    return std::move(*c);
}

// The names are also the ones stored in pickles and compared in restore, so changing one here
// alone would make restore miss that kind.
const char* kindName(Calibration::Kind kind) {
    switch (kind) {
    case Calibration::Kind::relative:
        return "relative";
    case Calibration::Kind::sensitivity:
        return "sensitivity";
    case Calibration::Kind::table:
        return "table";
    case Calibration::Kind::endToEnd:
        return "end-to-end";
    }
    // Reached only for a value outside the enumeration; the switch returns for each kind it names.
    return "relative";
}

double pressureAtFullScale(const Calibration& c) {
    std::string error;
    const std::optional<double> factor = haru::pressureAtFullScale(c, &error);
    if (!factor) raiseHaruError(error, py::none());
    return *factor;
}

// The hydrophone's sensitivity, when one value holds at every frequency.
std::optional<double> sensitivity(const Calibration& c) {
    // A table's sensitivity varies with frequency, so it gives None here. For a single value any
    // frequency gives the same answer, and 0 serves as well as another.
    if (c.kind() != Calibration::Kind::sensitivity) return std::nullopt;
    return c.sensitivityDbAt(0);
}

std::optional<double> endToEnd(const Calibration& c) {
    if (c.kind() != Calibration::Kind::endToEnd) return std::nullopt;
    return c.endToEndDb();
}

// restore reads these rows back as pairs, so a row must stay a sequence of exactly two values,
// frequency first.
py::list table(const Calibration& c) {
    py::list rows;
    for (const haru::SensitivityPoint& p : c.table())
        rows.append(record("SensitivityRow", p.frequency, p.sensitivityDb));
    return rows;
}

// Pickled as the settings that make it again, a table as its rows (the file may be elsewhere).
py::tuple state(const Calibration& c) {
    // restore reads these by position: 0 kind, 1 full scale, 2 gain, 3 sensitivity, 4 end-to-end
    // level, 5 rows, 6 table name. Positions 3 and 4 are None unless the kind is theirs.
    return py::make_tuple(kindName(c.kind()), c.fullScaleVolts(), c.gainDb(), sensitivity(c),
                          endToEnd(c), table(c), c.tableName());
}

Calibration restore(const py::tuple& s) {
    const auto kind = s[0].cast<std::string>();
    const auto volts = s[1].cast<double>(), gain = s[2].cast<double>();
    if (kind == "table") {
        std::vector<haru::SensitivityPoint> points;
        for (const auto& [f, db] : s[5].cast<std::vector<std::pair<double, double>>>())
            points.push_back({f, db});
        return Calibration::fromTable(std::move(points), s[6].cast<std::string>(), volts, gain);
    }
    // The value is cast to a plain double because state stores one for this kind; None here would
    // raise. makeCalibration then checks the settings as it does for a new object.
    if (kind == "sensitivity")
        return makeCalibration(volts, gain, s[3].cast<double>(), std::nullopt, std::nullopt);
    // Full scale and gain are left out on purpose: an end-to-end calibration is made again from
    // its level alone.
    if (kind == "end-to-end")
        return makeCalibration(std::nullopt, std::nullopt, std::nullopt, s[4].cast<double>(),
                               std::nullopt);
    return Calibration();
}

} // namespace

void addCalibration(py::module_& m) {
    m.attr("PRESSURE_UNIT") = haru::kPressureUnit;
    addRecordType(m, "SensitivityRow", {"frequency", "sensitivity"},
                  "A row of a sensitivity table: the frequency in Hz and the hydrophone's "
                  "sensitivity there in dB re 1 V/µPa.");
    // All five arguments default to None, so Calibration() is valid Python and passes empty
    // settings to the library.
    py::class_<Calibration>(m, "Calibration", "How samples become sound pressure.")
        .def(py::init(&makeCalibration), py::arg("full_scale") = py::none(),
             py::arg("gain") = py::none(), py::arg("sensitivity") = py::none(),
             py::arg("end_to_end") = py::none(), py::arg("sensitivity_table") = py::none())
        .def_property_readonly("kind", [](const Calibration& c) { return kindName(c.kind()); })
        .def_property_readonly("description", &Calibration::description)
        .def_property_readonly("identity", &Calibration::identity)
        .def_property_readonly("full_scale", &Calibration::fullScaleVolts)
        .def_property_readonly("gain", &Calibration::gainDb)
        .def_property_readonly("sensitivity", &sensitivity)
        .def_property_readonly("end_to_end", &endToEnd)
        .def_property_readonly("table", &table)
        .def_property_readonly("table_name", &Calibration::tableName)
        .def("level_gain_at", &Calibration::gainDbAt, py::arg("frequency"),
             "dB added to a level re full scale at this frequency.")
        .def("pressure_at_full_scale", &pressureAtFullScale,
             "µPa of a sample at digital full scale; HaruError for a table or no calibration.")
        .def(py::pickle(&state, &restore));
}

} // namespace haru_python
