// Arguments quoted where a shell would split or expand them, options left out with their values.
#include "base/command_text.h"

#include <cstddef>

namespace haru {

namespace {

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

std::string commandText(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& leaveOut) {
    std::string text = program;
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

} // namespace haru
