#include "number_options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace haru_tool {

namespace {

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<double> decimal(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string shortest(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string inQuotes(const std::string& text) {
    return "'" + text + "'";
}

} // namespace

uint64_t saturatingWhole(const std::string& digits) {
    uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return result.ec == std::errc::result_out_of_range ? std::numeric_limits<uint64_t>::max()
                                                       : value;
}

CLI::Validator wholeNumber(uint64_t min, uint64_t max) {
    const std::string range =
        "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            if (allDigits(text)) {
                const uint64_t value = saturatingWhole(text);
                if (value >= min && value <= max) return {};
            }
            return inQuotes(text) + " is not " + range;
        },
        std::to_string(min) + ".." + std::to_string(max));
}

CLI::Validator wholeNumberOrMore(uint64_t min) {
    return CLI::Validator(
        [min](std::string& text) -> std::string {
            if (allDigits(text) && saturatingWhole(text) >= min) return {};
            return inQuotes(text) + " is not a whole number of " + std::to_string(min) + " or more";
        },
        std::to_string(min) + "..");
}

CLI::Validator decimalNumber(double min, double max, bool aboveMin) {
    const std::string range = aboveMin && std::isinf(max)
                                  ? "a number above " + shortest(min)
                                  : "a number from " + shortest(min) + " to " + shortest(max);
    return CLI::Validator(
        [min, max, aboveMin, range](std::string& text) -> std::string {
            if (const auto value = decimal(text))
                if ((aboveMin ? *value > min : *value >= min) && *value <= max) return {};
            return inQuotes(text) + " is not " + range;
        },
        "");
}

CLI::Validator anyDecimalNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return decimal(text) ? std::string() : inQuotes(text) + " is not a number";
        },
        "");
}

} // namespace haru_tool
