// Failures handed to Python: haru.HaruError with the module's or the host's text and the file's
// name, or the OSError subclass that a system error number gives (FileNotFoundError, ...).
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace haru_python {

namespace py = pybind11;

// Raises haru.HaruError(text, filename); `filename` may be None. Needs the GIL.
[[noreturn]] void raiseHaruError(const std::string& text, const py::object& filename);
// Raises OSError(number, strerror, filename), which Python makes the fitting subclass.
[[noreturn]] void raiseSystemError(int number, const py::object& filename);

// The bytes of a path given as str, bytes or os.PathLike, as the system takes it.
std::string pathBytes(const py::object& path);
// The path as Python shows it in messages: os.fspath(path).
py::object pathName(const py::object& path);
// The bytes of a path as a str, as os.fsdecode gives it.
py::object pathText(const std::string& bytes);

} // namespace haru_python
