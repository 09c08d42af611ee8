/*
 * Turns C++ failures into Python exceptions and converts paths between Python objects and the
 * system's bytes; everything here calls Python, so the GIL must be held.
 */
#include "errors.h"

#include <Python.h>
#include <cerrno>

namespace haru_python {

void raiseHaruError(const std::string& text, const py::object& filename) {
    const py::object type = py::module_::import("haru._errors").attr("HaruError");
    PyErr_SetObject(type.ptr(), py::make_tuple(text, filename).ptr());
    throw py::error_already_set();
}

void raiseSystemError(int number, const py::object& filename) {
    // Python reads the number from errno, so nothing may come between these two lines.
    errno = number;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
    throw py::error_already_set();
}

std::string pathBytes(const py::object& path) {
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

py::object pathText(const std::string& bytes) {
    PyObject* text =
        PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (!text) throw py::error_already_set();
    // The decoder returned a new reference, which steal takes over without raising the count.
    return py::reinterpret_steal<py::object>(text);
}

py::object pathName(const py::object& path) {
    return py::module_::import("os").attr("fspath")(path);
}

} // namespace haru_python
