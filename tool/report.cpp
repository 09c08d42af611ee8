// Reports: one line, written under a lock so that threads never interleave them.
#include "report.h"

#include <cstdio>
#include <mutex>

namespace haru_tool {

namespace {
std::mutex reportMutex;
}

void report(const std::string& file, const std::string& text) {
    std::lock_guard lock(reportMutex);
    std::fprintf(stderr, "haru: %s: %s\n", file.c_str(), text.c_str());
    std::fflush(stderr);
}

} // namespace haru_tool
