// The checks of numeric options: the library's rules (base/option_values.h), which the Python
// command line shares, as CLI11 validators.
#include "number_options.h"

#include <limits>
#include <optional>

namespace haru_tool {

namespace {

CLI::Validator validator(std::function<std::optional<std::string>(const std::string&)> problem,
                         const std::string& description) {
    return CLI::Validator([problem](std::string& text) { return problem(text).value_or(""); },
                          description);
}

} // namespace

CLI::Validator wholeNumber(uint64_t min, uint64_t max) {
    return validator([=](const std::string& t) { return haru::wholeNumberProblem(t, min, max); },
                     std::to_string(min) + ".." + std::to_string(max));
}

CLI::Validator wholeNumberOrMore(uint64_t min) {
    return validator([=](const std::string& t) { return haru::wholeNumberOrMoreProblem(t, min); },
                     std::to_string(min) + "..");
}

CLI::Validator decimalNumber(double min, double max, bool aboveMin) {
    return validator(
        [=](const std::string& t) { return haru::decimalNumberProblem(t, min, max, aboveMin); },
        "");
}

CLI::Validator anyDecimalNumber() {
    constexpr double kAny = std::numeric_limits<double>::infinity();
    return decimalNumber(-kAny, kAny);
}

} // namespace haru_tool
