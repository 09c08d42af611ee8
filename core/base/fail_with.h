// Failing with a text a person can act on, in one line: `return failWith(error, "...");`.
#pragma once

#include <string>
#include <utility>

namespace haru {

// Puts text into *error and returns false.
inline bool failWith(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

} // namespace haru
