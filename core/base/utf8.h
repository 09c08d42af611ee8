// Texts from outside (file names) made fit for places that need valid UTF-8.
#pragma once

#include <string>

namespace haru {

// The text with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(const std::string& text);

} // namespace haru
