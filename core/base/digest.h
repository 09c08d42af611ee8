// A short fingerprint of a text, to tell whether inputs and settings are the same as before
// without storing them whole. Not for security: nobody gains by forging one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace haru {

// 64-bit FNV-1a of the bytes.
uint64_t fnv1a64(std::string_view bytes);
// The same as 16 lower-case hexadecimal digits.
std::string digestText(std::string_view bytes);

} // namespace haru
