// numpy arrays that C++ reads samples into or writes samples from: their sample type, frames and
// columns, checked before any raw memory is touched.
#pragma once

#include "recordings/frame_arrays.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>

namespace haru_python {

namespace py = pybind11;

struct FrameArray {
    py::array array; // keeps the memory alive
    haru::SampleType type;
    size_t frames;  // rows
    size_t columns; // values per row: 1 for a one-dimensional array
    void* data;
};

// The array as frames of `columns` values: a C-contiguous numpy array of one or two dimensions in
// native int16, int32, float32 or float64, writable when `writable`. Raises TypeError or
// ValueError otherwise.
FrameArray frameArray(const py::object& object, size_t columns, bool writable);

// The same, writable, for `frames` frames to be read into: ValueError when it has room for fewer.
FrameArray frameArrayFor(const py::object& object, size_t columns, uint64_t frames);

} // namespace haru_python
