// The arguments kept as given, and shown as a shell would take them.
#include "command_line.h"

namespace haru_tool {

namespace {

std::vector<std::string>& arguments() {
    static std::vector<std::string> all;
    return all;
}

std::string quoted(const std::string& argument) {
    const bool plain =
        !argument.empty() &&
        argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"
                                   "OPQRSTUVWXYZ0123456789_-+=.,/:@%") == std::string::npos;
    if (plain) return argument;
    std::string text = "'";
    for (const char c : argument)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// How many arguments from `i` an option to leave out takes: 2 for "-j 8", 1 for "-j8" and
// "--jobs=8", 0 for an argument to keep.
std::size_t leftOut(const std::vector<std::string>& args, std::size_t i,
                    const std::vector<std::string>& leaveOut) {
    for (const std::string& name : leaveOut) {
        if (args[i] == name) return i + 1 < args.size() ? 2 : 1;
        const bool isShort = name.size() == 2 && name[0] == '-' && name[1] != '-';
        if (args[i].starts_with(isShort ? name : name + "=")) return 1;
    }
    return 0;
}

} // namespace

void rememberCommandLine(int argc, char** argv) {
    arguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string commandLineText(const std::vector<std::string>& leaveOut) {
    const std::vector<std::string>& args = arguments();
    std::string text = "haru";
    for (std::size_t i = 0; i < args.size();) {
        if (const std::size_t skip = leftOut(args, i, leaveOut)) {
            i += skip;
            continue;
        }
        text += ' ';
        text += quoted(args[i]);
        ++i;
    }
    return text;
}

} // namespace haru_tool
