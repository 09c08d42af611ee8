// haru._haru.Metadata: a deployment's metadata file (views/metadata_file.h) as the package
// reads it once and hands on, to a Deployment, to the levels and to the workers of a cluster
// (pickled as its text, read again there), and the calibration it gives under the options of a
// command line.
#pragma once

#include <pybind11/pybind11.h>

namespace haru_python {

namespace py = pybind11;

void addMetadata(py::module_& m);

} // namespace haru_python
