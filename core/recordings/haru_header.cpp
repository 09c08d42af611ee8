/*
 * Tells the two header variants apart by their leading bytes, trying the position tag before the
 * magic.
 */
#include "recordings/haru_header.h"
#include "recordings/position_tag.h"

#include <cstring>

namespace haru {

namespace {
constexpr char kBirMagic[] = "BIR", kBirMagicLower[] = "bir"; // each with its NUL: 4 bytes
} // namespace

HeaderVariant headerVariantOf(const char* bytes, size_t size) {
    if (size == 0) return HeaderVariant::None;
    if (readPositionTag(bytes)) return HeaderVariant::PositionTag;
    // The size test comes first, so memcmp never reads beyond a file shorter than the four magic
    // bytes.
    if (size >= sizeof kBirMagic && (std::memcmp(bytes, kBirMagic, sizeof kBirMagic) == 0 ||
                                     std::memcmp(bytes, kBirMagicLower, sizeof kBirMagic) == 0))
        return HeaderVariant::Bir;
    return HeaderVariant::None;
}

} // namespace haru
