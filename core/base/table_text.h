// The lines and fields of tables kept as text (Raven selection tables, sensitivity sheets as
// CSV).
#pragma once

#include <string_view>

namespace haru {

// A line or field without the blanks around it: spaces, tabs and the carriage return that ends a
// line written on Windows.
inline std::string_view trimmedBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace haru
