/*
 * Checks that a numpy array's memory can be used as frames of samples and describes it in a
 * FrameArray. frameArray tests type, layout and shape, taking the sample type from sampleTypeOf;
 * frameArrayFor adds the test for room. A mismatch raises before a pointer is handed out, so
 * callers can use the data with the GIL released.
 */
#include "arrays.h"

#include <optional>
#include <string>

namespace haru_python {

namespace {

std::optional<haru::SampleType> sampleTypeOf(const py::dtype& dtype) {
    // numpy gives '=' for native order and '|' where order has no meaning; an explicit '<' or '>'
    // passes only where it is this machine's own.
    const char order = dtype.byteorder();
    if (order != '=' && order != '|' && !(order == '<' && PY_LITTLE_ENDIAN) &&
        !(order == '>' && PY_BIG_ENDIAN))
        return std::nullopt;
    const char kind = dtype.kind();
    const auto size = dtype.itemsize();
    if (kind == 'i' && size == 2) return haru::SampleType::Int16;
    if (kind == 'i' && size == 4) return haru::SampleType::Int32;
    if (kind == 'f' && size == 4) return haru::SampleType::Float32;
    if (kind == 'f' && size == 8) return haru::SampleType::Float64;
    return std::nullopt;
}

} // namespace

FrameArray frameArray(const py::object& object, size_t columns, bool writable) {
    // A list is refused rather than converted, since samples read into a converted copy would
    // never reach the caller.
    if (!py::isinstance<py::array>(object)) throw py::type_error("A numpy array is needed.");
    auto array = py::reinterpret_borrow<py::array>(object);
    const std::optional<haru::SampleType> type = sampleTypeOf(array.dtype());
    if (!type)
        throw py::value_error("The array's dtype must be native int16, int32, float32 or float64, "
                              "not " +
                              py::str(array.dtype()).cast<std::string>() + ".");
    if (!(array.flags() & py::array::c_style))
        throw py::value_error("The array must be C-contiguous.");
    if (writable && !array.writeable()) throw py::value_error("The array is read-only.");
    const auto ndim = array.ndim();
    // One dimension counts as one column, so shapes (n,) and (n, 1) both hold frames of one
    // channel.
    const size_t width = ndim == 2 ? static_cast<size_t>(array.shape(1)) : 1;
    if ((ndim != 1 && ndim != 2) || (ndim == 1 && columns != 1) || width != columns)
        throw py::value_error("The array's shape " +
                              py::str(object.attr("shape")).cast<std::string>() +
                              " does not hold frames of " + std::to_string(columns) +
                              (columns == 1 ? " channel." : " channels."));
    // mutable_data throws for a read-only array, so arrays that are only read go through data().
    return {array, *type, static_cast<size_t>(array.shape(0)), width,
            writable ? array.mutable_data() : const_cast<void*>(array.data())};
}

FrameArray frameArrayFor(const py::object& object, size_t columns, uint64_t frames) {
    FrameArray array = frameArray(object, columns, true);
    if (frames > array.frames)
        throw py::value_error("The array has room for " + std::to_string(array.frames) +
                              " frames, not " + std::to_string(frames) + ".");
    return array;
}

} // namespace haru_python
