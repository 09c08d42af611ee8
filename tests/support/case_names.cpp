// Test names from descriptions.
#include "support/case_names.h"

namespace fixtures {

namespace {

// The explicit ranges do not depend on the locale, and the bytes of a multi-byte character, which
// may be negative as char, simply count as separators in caseName.
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string caseName(const std::string& description) {
    std::string name;
    bool wordStart = true;
    for (std::size_t i = 0; i < description.size(); ++i) {
        const char c = description[i];
        if (!isAsciiAlnum(c)) {
            // A hyphen inside a word only separates: "1-2" gives 1_2, while "at -2" gives
            // AtMinus2.
            if (c == '-' && wordStart && i + 1 < description.size() && isDigit(description[i + 1]))
                name += "Minus";
            wordStart = true;
            continue;
        }
        if (wordStart && !name.empty() && isDigit(name.back()) && isDigit(c)) name += '_';
        name += wordStart && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return name;
}

} // namespace fixtures
