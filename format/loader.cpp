// Start-up and shut-down code of the shared module: calls the entry routine as a platform loader
// would, with reason 1 when mapped into a process and 0 when unmapped.
#include "haru.h"

#include <dlfcn.h>

namespace {

void* instanceHandle() {
    Dl_info info{};
    return ::dladdr(reinterpret_cast<void*>(&moduleEntry), &info) ? info.dli_fbase : nullptr;
}

__attribute__((constructor)) void attach() {
    moduleEntry(instanceHandle(), 1, nullptr);
}
__attribute__((destructor)) void detach() {
    moduleEntry(instanceHandle(), 0, nullptr);
}

} // namespace
