// haru._haru.Calibration: the calibration the levels use (full scale, gain, sensitivity, an
// end-to-end level or a sensitivity table), checked by the library, and the factor that turns
// samples re full scale into µPa.
#pragma once

#include <pybind11/pybind11.h>

namespace haru_python {

namespace py = pybind11;

void addCalibration(py::module_& m);

} // namespace haru_python
