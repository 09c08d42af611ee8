// haru formats: the file types the loaded modules registered.
#include "commands.h"
#include "kavtone/kavtone.h"
#include "report.h"

#include <cstdio>

namespace haru_tool {

namespace {
// Prints the file types in the order sfTypes gives them, with their name patterns and whether they
// can be read, written or both; an empty list is reported and fails the command.
int runFormats() {
    const auto types = sfTypes();
    if (types.empty()) {
        report("haru", "No format modules are loaded, so no file types are registered.");
        return kExitFileFailed;
    }
    for (const SOUNDFILETYPE* type : types) {
        std::string patterns;
        // Null entries are skipped, and a space is added once there is text before it: "wav",
        // null, "aif" gives "*.wav *.aif".
        for (const char* p : type->patterns)
            if (p) patterns += std::string(patterns.empty() ? "" : " ") + "*." + p;
        std::printf("%s\n  patterns: %s\n  %s%s%s\n", type->description, patterns.c_str(),
                    type->read ? "reads" : "", type->read && type->write ? ", " : "",
                    type->write ? "writes" : "");
    }
    return kExitSuccess;
}
} // namespace

Command addFormatsCommand(CLI::App& parent) {
    CLI::App* app =
        parent.add_subcommand("formats", "List the file types the loaded format modules register "
                                         "(any format libsndfile reads is read besides)");
    return {app, runFormats};
}

} // namespace haru_tool
