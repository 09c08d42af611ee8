// The checks of numeric options: the library's rules (base/option_values.h), which the Python
// command line shares, as CLI11 validators.
#include "number_options.h"

#include "base/number_text.h"

#include <cmath>
#include <limits>
#include <optional>

namespace haru_tool {

CLI::Validator numberCheck(const haru::NumberRule& rule) {
    // Whole numbers show their range in the help, as "1..1024" or "1..".
    std::string description;
    if (rule.whole)
        description = haru::shortestNumberText(rule.aboveMin ? rule.min + 1 : rule.min) + ".." +
                      (std::isinf(rule.max) ? "" : haru::shortestNumberText(rule.max));
    return CLI::Validator([rule](std::string& text) { return rule.problem(text).value_or(""); },
                          description);
}

CLI::Option* ruledBy(CLI::Option* option, const std::vector<haru::NumberOption>& options) {
    return option->check(numberCheck(haru::numberOption(options, option->get_name()).rule));
}

CLI::Validator wholeNumber(uint64_t min, uint64_t max) {
    return numberCheck({true, double(min), double(max)});
}

CLI::Validator wholeNumberOrMore(uint64_t min) {
    return numberCheck({true, double(min)});
}

CLI::Validator decimalNumber(double min, double max, bool aboveMin) {
    return numberCheck({false, min, max, aboveMin});
}

CLI::Validator anyDecimalNumber() {
    return numberCheck({});
}

} // namespace haru_tool
