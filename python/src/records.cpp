#include "records.h"

#include <string>
#include <unordered_map>

namespace haru_python {

namespace {
// The types added, each kept alive for as long as the process runs (as the module keeps them).
std::unordered_map<std::string, py::handle>& recordTypes() {
    static auto* types = new std::unordered_map<std::string, py::handle>;
    return *types;
}
} // namespace

void addRecordType(py::module_& m, const char* name, std::initializer_list<const char*> fields,
                   const char* doc) {
    py::list names;
    for (const char* field : fields)
        names.append(field);
    py::object type = py::module_::import("collections")
                          .attr("namedtuple")(name, names, py::arg("module") = m.attr("__name__"));
    type.attr("__doc__") = doc;
    m.attr(name) = type;
    recordTypes()[name] = type.release();
}

py::handle recordType(const char* name) {
    return recordTypes().at(name);
}

} // namespace haru_python
