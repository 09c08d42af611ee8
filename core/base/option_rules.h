// Which options of a command line go together and which do not, and the texts that refuse a
// command line that breaks such a rule, in the words of the haru tool's parser (CLI11): the tool
// declares the rules to its parser, and python3 -m haru.distributed, whose parser (argparse)
// words them otherwise, checks them here, so that the two command lines say the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace haru {

// "PATH is required", "--output is required": an argument or option the command needs, missing.
std::string requiredText(std::string_view name);

// One option of a command that excludes another, or needs it.
struct OptionPair {
    enum class Kind { Excludes, Needs };
    const char* option; // "--catalog"
    Kind kind;
    const char* other; // "--no-catalog"

    // Why a command line with `option` given (or not) and `other` given (or not) breaks the rule
    // ("--catalog excludes --no-catalog", "--allow-same-start requires --start-time"), or nothing.
    std::optional<std::string> problem(bool optionGiven, bool otherGiven) const;
};

// The rules of the options every command over a deployment takes: --catalog excludes
// --no-catalog; --prefer-name-time needs --name-time.
const std::vector<OptionPair>& deploymentOptionPairs();

} // namespace haru
