// The arguments kept as given, and shown as a shell would take them.
#include "command_line.h"

#include "base/command_text.h"

namespace haru_tool {

namespace {

std::vector<std::string>& arguments() {
    static std::vector<std::string> all;
    return all;
}

} // namespace

void rememberCommandLine(int argc, char** argv) {
    arguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string commandLineText(const std::vector<std::string>& leaveOut) {
    return haru::commandText("haru", arguments(), leaveOut);
}

} // namespace haru_tool
