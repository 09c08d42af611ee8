// Checking calibration settings and the gain each form puts on a level re full scale.
#include "analysis/calibration.h"

#include "base/digest.h"
#include "base/fail_with.h"
#include "base/number_text.h"

#include <algorithm>
#include <cmath>

namespace haru {

namespace {

// Unset values pass every test, so empty settings are valid and mean relative levels. The first
// rule broken gives the text.
bool checkSettings(const CalibrationSettings& s, std::string* error) {
    const bool table = !s.sensitivityTable.empty();
    for (const auto& [name, value] :
         {std::pair{"gain", s.gainDb}, std::pair{"sensitivity", s.sensitivityDb},
          std::pair{"end-to-end level", s.endToEndDb}})
        if (value && !std::isfinite(*value))
            return failWith(error, std::string("The ") + name + " is not a number.");
    // Tested apart from the others because it must also be above 0: its logarithm is taken later.
    if (s.fullScaleVolts && !(std::isfinite(*s.fullScaleVolts) && *s.fullScaleVolts > 0))
        return failWith(error, "The full scale must be a positive number of volts, not " +
                                   numberText(*s.fullScaleVolts) + ".");
    if (s.endToEndDb && (s.sensitivityDb || table || s.fullScaleVolts || s.gainDb))
        return failWith(error, "An end-to-end level stands for full scale, gain and sensitivity "
                               "together; give it alone.");
    if (s.sensitivityDb && table)
        return failWith(error, "Give a hydrophone sensitivity or a sensitivity table, not both.");
    // An end-to-end level cannot reach this test together with a full scale or a gain, so what is
    // refused here is a gain or full scale with no form at all.
    if ((s.fullScaleVolts || s.gainDb) && !s.sensitivityDb && !table)
        return failWith(error,
                        "A full scale or a gain needs a hydrophone sensitivity (a value or a "
                        "table) to give levels in µPa.");
    return true;
}

} // namespace

// Only merges; the result is checked when make is given it.
CalibrationSettings overlaidCalibration(const CalibrationSettings& base,
                                        const CalibrationSettings& over) {
    CalibrationSettings s = base;
    // Returned whole, without anything from base, because a full scale, gain or sensitivity left
    // over from there would clash with the end-to-end level.
    if (over.endToEndDb) return over;
    // Both fields are copied even though one is normally unset: the unset one clears its
    // counterpart in base, so a table there does not survive beside a new sensitivity value.
    if (over.sensitivityDb || !over.sensitivityTable.empty()) {
        s.endToEndDb.reset();
        s.sensitivityDb = over.sensitivityDb;
        s.sensitivityTable = over.sensitivityTable;
    }
    if (over.fullScaleVolts) s.fullScaleVolts = over.fullScaleVolts;
    if (over.gainDb) s.gainDb = over.gainDb;
    return s;
}

// After the check at most one form is set, so the order of the branches does not decide between
// forms. With none set, the default-built relative calibration is returned. The default volts and
// gain are used only by the two hydrophone forms.
std::optional<Calibration> Calibration::make(const CalibrationSettings& s, std::string* error) {
    if (!checkSettings(s, error)) return std::nullopt;
    const double volts = s.fullScaleVolts.value_or(kDefaultFullScaleVolts);
    const double gain = s.gainDb.value_or(kDefaultGainDb);
    if (!s.sensitivityTable.empty()) {
        auto points = readSensitivityTable(s.sensitivityTable, error);
        if (!points) return std::nullopt;
        return fromTable(std::move(*points), s.sensitivityTable, volts, gain);
    }
    Calibration c;
    if (s.endToEndDb) {
        c.kind_ = Kind::endToEnd;
        c.endToEndDb_ = *s.endToEndDb;
    } else if (s.sensitivityDb) {
        c.kind_ = Kind::sensitivity;
        c.fullScaleVolts_ = volts;
        c.gainDb_ = gain;
        c.sensitivityDb_ = *s.sensitivityDb;
    }
    return c;
}

// Does not check the points: the caller must supply at least one, in increasing frequency, as the
// interpolation expects.
Calibration Calibration::fromTable(std::vector<SensitivityPoint> points, std::string tableName,
                                   double fullScaleVolts, double gainDb) {
    Calibration c;
    c.kind_ = Kind::table;
    c.fullScaleVolts_ = fullScaleVolts;
    c.gainDb_ = gainDb;
    c.table_ = std::move(points);
    c.tableName_ = std::move(tableName);
    return c;
}

std::optional<double> Calibration::sensitivityDbAt(double frequency) const {
    switch (kind_) {
    case Kind::relative:
        return std::nullopt;
    case Kind::sensitivity:
        return sensitivityDb_;
    case Kind::table:
        return interpolateSensitivity(table_, frequency);
    case Kind::endToEnd:
        // Putting -E into the hydrophone formula with 1 V and no gain gives 0 - 0 + E, the same
        // gain as the end-to-end form.
        return -endToEndDb_;
    }
    return std::nullopt;
}

// Both hydrophone forms leave the switch for the shared formula. With 1 V, 20 dB of gain and a
// sensitivity of -170 dB it gives 0 - 20 + 170 = 150 dB. The sensitivity can be dereferenced there
// because both kinds always return one.
double Calibration::gainDbAt(double frequency) const {
    switch (kind_) {
    case Kind::relative:
        return 0;
    case Kind::endToEnd:
        return endToEndDb_;
    case Kind::sensitivity:
    case Kind::table:
        break;
    }
    return 20 * std::log10(fullScaleVolts_) - gainDb_ - *sensitivityDbAt(frequency);
}

// Divides by 10, not 20, since the factor applies to power: 150 dB becomes 1e15, and a relative
// calibration gives 1.
double Calibration::powerFactorAt(double frequency) const {
    return std::pow(10.0, gainDbAt(frequency) / 10);
}

// Uses the readable number text, so two calibrations that differ slightly may read alike; identity
// is the one to compare.
std::string Calibration::description() const {
    const std::string hydrophone =
        "full scale " + numberText(fullScaleVolts_) + " V, gain " + numberText(gainDb_) + " dB, ";
    switch (kind_) {
    case Kind::relative:
        return "none (levels re digital full scale)";
    case Kind::sensitivity:
        return hydrophone + "sensitivity " + numberText(sensitivityDb_) + " " + kSensitivityUnit;
    case Kind::table:
        return hydrophone + "sensitivity from the table " + tableName_ + " (" +
               std::to_string(table_.size()) + " rows)";
    case Kind::endToEnd:
        return "end-to-end: digital full scale is " + numberText(endToEndDb_) + " " +
               kAbsoluteLevelUnit;
    }
    return {};
}

// Each form starts with its own word, so two forms cannot give the same text even when their
// numbers agree.
std::string Calibration::identity() const {
    switch (kind_) {
    case Kind::relative:
        return "relative";
    case Kind::sensitivity:
        return "sensitivity V=" + exactNumberText(fullScaleVolts_) +
               " G=" + exactNumberText(gainDb_) + " S=" + exactNumberText(sensitivityDb_);
    // The table's name is left out, so the same rows under another path keep the same identity.
    // The comma and line end keep neighbouring numbers apart: 1 and 23 cannot pass for 12 and 3.
    case Kind::table: {
        std::string rows;
        for (const SensitivityPoint& p : table_)
            rows += exactNumberText(p.frequency) + "," + exactNumberText(p.sensitivityDb) + "\n";
        return "table V=" + exactNumberText(fullScaleVolts_) + " G=" + exactNumberText(gainDb_) +
               " rows=" + std::to_string(table_.size()) + " fnv1a64=" + digestText(rows);
    }
    case Kind::endToEnd:
        return "end-to-end E=" + exactNumberText(endToEndDb_);
    }
    return {};
}

} // namespace haru
