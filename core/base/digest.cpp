// FNV-1a: xor each byte in, multiply by the 64-bit FNV prime.
#include "base/digest.h"

#include <cstdio>

namespace haru {

namespace {

constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kPrime = 0x100000001b3ULL;

} // namespace

uint64_t fnv1a64(std::string_view bytes) {
    uint64_t hash = kOffsetBasis;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kPrime;
    }
    return hash;
}

std::string digestText(std::string_view bytes) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fnv1a64(bytes)));
    return text;
}

} // namespace haru
