/*
 * Checks the text of numeric options and turns it into numbers. The problem functions return
 * nothing for an acceptable text and otherwise a sentence that quotes it. NumberRule picks the
 * whole or the decimal check from its bounds, and its value() runs that check before it converts,
 * so both always agree on what is accepted.
 */
#include "base/option_values.h"

#include "base/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace haru {

namespace {

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string inQuotes(const std::string& text) {
    return "'" + text + "'";
}

} // namespace

// from_chars leaves value untouched on overflow, so the error code has to be tested. Callers here
// pass digits only; a text with no leading digit would give 0.
uint64_t saturatingWhole(const std::string& digits) {
    uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return result.ec == std::errc::result_out_of_range ? std::numeric_limits<uint64_t>::max()
                                                       : value;
}

std::optional<double> decimalValue(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "5x" is caught by the end pointer;
    // it also reads "inf" and "nan", which isfinite refuses.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A number too large for uint64_t saturates, so it fails any max below the largest uint64_t
// instead of wrapping into the range.
std::optional<std::string> wholeNumberProblem(const std::string& text, uint64_t min, uint64_t max) {
    if (allDigits(text)) {
        const uint64_t value = saturatingWhole(text);
        if (value >= min && value <= max) return std::nullopt;
    }
    return inQuotes(text) + " is not a whole number from " + std::to_string(min) + " to " +
           std::to_string(max);
}

std::optional<std::string> wholeNumberOrMoreProblem(const std::string& text, uint64_t min) {
    if (allDigits(text) && saturatingWhole(text) >= min) return std::nullopt;
    return inQuotes(text) + " is not a whole number of " + std::to_string(min) + " or more";
}

std::optional<std::string> decimalNumberProblem(const std::string& text, double min, double max,
                                                bool aboveMin) {
    // Text that does not parse and a number out of range both fall through to the same refusals.
    if (const auto value = decimalValue(text))
        if ((aboveMin ? *value > min : *value >= min) && *value <= max) return std::nullopt;
    if (std::isinf(min) && std::isinf(max)) return inQuotes(text) + " is not a number";
    return inQuotes(text) + " is not " +
           (aboveMin && std::isinf(max)
                ? "a number above " + shortestNumberText(min)
                : "a number from " + shortestNumberText(min) + " to " + shortestNumberText(max));
}

std::optional<std::string> NumberRule::problem(const std::string& text) const {
    if (!whole) return decimalNumberProblem(text, min, max, aboveMin);
    // For whole numbers an open bound is the next integer: above 0 means 1 or more.
    const auto low = static_cast<uint64_t>(aboveMin ? min + 1 : min);
    if (std::isinf(max)) return wholeNumberOrMoreProblem(text, low);
    return wholeNumberProblem(text, low, static_cast<uint64_t>(max));
}

// Whole values pass through double, which is exact up to 2^53.
std::optional<double> NumberRule::value(const std::string& text) const {
    if (problem(text)) return std::nullopt;
    return whole ? static_cast<double>(saturatingWhole(text)) : *decimalValue(text);
}

const NumberOption& numberOption(const std::vector<NumberOption>& options, std::string_view name) {
    for (const NumberOption& option : options)
        if (name == option.name) return option;
    // Thrown rather than returned as a text, since the name comes from the code and not from the
    // user.
    throw std::logic_error("no option " + std::string(name) + " among the numeric options");
}

} // namespace haru
