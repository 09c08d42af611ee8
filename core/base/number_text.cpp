/*
 * Turns a double into text at three precisions: six significant digits, seventeen, or as few as
 * read back to the same value.
 */
#include "base/number_text.h"

#include <charconv>
#include <cstdio>

namespace haru {

std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string exactNumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string shortestNumberText(double value) {
    char text[64];
    // to_chars ignores the locale and adds no terminator; result.ptr marks the end.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace haru
