// The factor from full scale to µPa: the calibration's gain on levels, as a factor on amplitude.
#include "analysis/pressure.h"

#include <cmath>

namespace haru {

std::optional<double> pressureAtFullScale(const Calibration& calibration, std::string* error) {
    switch (calibration.kind()) {
    case Calibration::Kind::relative:
        *error = "Samples in µPa need a calibration: a hydrophone sensitivity (with the full "
                 "scale and gain) or an end-to-end level.";
        return std::nullopt;
    case Calibration::Kind::table:
        *error = "The sensitivity table " + calibration.tableName() +
                 " varies with frequency, so it calibrates spectra, not samples; give one "
                 "sensitivity or an end-to-end level for samples in µPa.";
        return std::nullopt;
    case Calibration::Kind::sensitivity:
    case Calibration::Kind::endToEnd:
        break;
    }
    return std::pow(10.0, calibration.gainDbAt(0) / 20);
}

} // namespace haru
