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
