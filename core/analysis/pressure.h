// Sound pressure from samples: a time series in µPa rather than re full scale, for calibrations
// that do not vary with frequency (p = x / 32768 · V / 10^((S + G) / 20), or · 10^(E / 20)).
#pragma once

#include "analysis/calibration.h"

#include <optional>
#include <string>

namespace haru {

inline constexpr const char* kPressureUnit = "µPa";

// The pressure in µPa that a sample at digital full scale (1.0) stands for. Null with the reason
// in *error for relative levels, and for a sensitivity table, which varies with frequency and so
// applies to spectra, not to samples.
std::optional<double> pressureAtFullScale(const Calibration& calibration, std::string* error);

} // namespace haru
