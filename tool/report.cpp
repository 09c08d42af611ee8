// Reports: one line, written under a lock so that threads never interleave them.
#include "report.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace haru_tool {

namespace {
std::mutex reportMutex;
}

void report(const std::string& file, const std::string& text) {
    std::lock_guard lock(reportMutex);
    // Once a run: a member that several days, averages or steps could not read is said once.
    static std::set<std::pair<std::string, std::string>> said;
    if (!said.emplace(file, text).second) return;
    if (file.empty())
        std::fprintf(stderr, "haru: %s\n", text.c_str());
    else
        std::fprintf(stderr, "haru: %s: %s\n", file.c_str(), text.c_str());
    std::fflush(stderr);
}

int usageError(const std::string& command, const std::string& text) {
    std::fprintf(stderr, "haru: %s (see 'haru %s --help')\n", text.c_str(), command.c_str());
    return kExitUsage;
}

haru::RecordingPtr openOrReport(const std::string& file) {
    std::string error;
    haru::RecordingPtr recording = haru::openRecording(file, &error);
    if (!recording) report(file, error);
    return recording;
}

} // namespace haru_tool
