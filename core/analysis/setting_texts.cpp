/*
 * Formats numbers through a fixed buffer, and joins storing an error's text with returning false.
 */
#include "analysis/setting_texts.h"

#include <cstdio>

namespace haru {

std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

bool failWith(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

} // namespace haru
