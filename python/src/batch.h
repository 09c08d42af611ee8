// haru._haru's units of batch work, for haru.distributed: the outputs a batch gives its inputs,
// one input converted, what an output format cannot keep, and the removal of temporary files
// that killed workers left. Work on files releases the GIL.
#pragma once

#include <pybind11/pybind11.h>

namespace haru_python {

void addBatch(pybind11::module_& m);

} // namespace haru_python
