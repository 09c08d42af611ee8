// haru._haru's detector: settings, the UTC days of a deployment's detection, the events of some
// of them (one task's, on a cluster), and the Raven selection table of the events, as haru
// detect writes it.
#pragma once

#include <pybind11/pybind11.h>

namespace haru_python {

namespace py = pybind11;

void addDetect(py::module_& m);

} // namespace haru_python
