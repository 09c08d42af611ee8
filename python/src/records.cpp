#include "records.h"

#include <vector>

namespace haru_python {

void addRecordType(py::module_& m, const char* name, std::initializer_list<const char*> fields,
                   const char* doc) {
    py::list names;
    for (const char* field : fields)
        names.append(field);
    py::object type = py::module_::import("collections")
                          .attr("namedtuple")(name, names, py::arg("module") = m.attr("__name__"));
    type.attr("__doc__") = doc;
    m.attr(name) = type;
}

} // namespace haru_python
