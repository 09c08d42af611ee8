// The rules of the command lines' options that the Python command line (python3 -m
// haru.distributed) shares with the haru tool: numbers and their ranges, and the calibration's
// options.
#pragma once

#include <pybind11/pybind11.h>

namespace haru_python {

void addOptions(pybind11::module_& m);

} // namespace haru_python
