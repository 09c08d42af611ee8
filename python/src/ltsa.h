// The long-term spectral averages of deployments for haru.distributed: the members whose
// averages a picture draws, one member's entry brought up to date in a catalogue that several
// processes share (on whichever worker runs it), and the picture drawn from the catalogue.
#pragma once

#include <pybind11/pybind11.h>

namespace haru_python {

namespace py = pybind11;

void addLtsa(py::module_& m);

} // namespace haru_python
