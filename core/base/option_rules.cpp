/*
 * Words the refusals of missing or clashing options and holds the table of option pairs that
 * callers check one by one with problem().
 */
#include "base/option_rules.h"

namespace haru {

std::string requiredText(std::string_view name) {
    return std::string(name) + " is required";
}

std::optional<std::string> OptionPair::problem(bool optionGiven, bool otherGiven) const {
    // The rule binds only when its first option is given; the other one alone breaks nothing.
    if (!optionGiven) return std::nullopt;
    if (kind == Kind::Excludes && otherGiven) return std::string(option) + " excludes " + other;
    if (kind == Kind::Needs && !otherGiven) return std::string(option) + " requires " + other;
    return std::nullopt;
}

const std::vector<OptionPair>& deploymentOptionPairs() {
    static const std::vector<OptionPair> pairs = {
        {"--catalog", OptionPair::Kind::Excludes, "--no-catalog"},
        {"--prefer-name-time", OptionPair::Kind::Needs, "--name-time"},
    };
    return pairs;
}

} // namespace haru
