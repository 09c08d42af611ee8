// The texts that checks of settings give: numbers as a person wrote them, and failing with a text.
#pragma once

#include <string>

namespace haru {

// Up to ten significant digits, without trailing zeros: "0.95", "44.1", "1048576".
std::string numberText(double value);

// Puts text into *error and returns false, for `return failWith(error, "...")`.
bool failWith(std::string* error, std::string text);

} // namespace haru
