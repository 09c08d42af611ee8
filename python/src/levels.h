// The levels of deployments for haru.distributed: the days a deployment's levels are made of, each
// day computed into its netCDF file on its own (on whichever worker runs it), and the percentiles
// over the days' files. The computations are the datasets library's, mapped on first use
// (levels/levels_library.h), so that importing the package never loads netCDF.
#pragma once

#include <pybind11/pybind11.h>

namespace haru_python {

namespace py = pybind11;

void addLevels(py::module_& m);

} // namespace haru_python
