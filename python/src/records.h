// The binding's results as objects with named fields: named tuples of haru._haru (each field
// read by its name, the whole compared and pickled as a tuple, so that results travel between
// Dask's processes as they are), made once when the module is imported.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <utility>

namespace haru_python {

namespace py = pybind11;

// Adds the named tuple `name` with these fields to the module, with its documentation.
void addRecordType(py::module_& m, const char* name, std::initializer_list<const char*> fields,
                   const char* doc);

// The type `name` added above.
py::handle recordType(const char* name);

// A record of the type `name` added above. Needs the GIL.
template <typename... Fields> py::object record(const char* name, Fields&&... fields) {
    return recordType(name)(std::forward<Fields>(fields)...);
}

} // namespace haru_python
