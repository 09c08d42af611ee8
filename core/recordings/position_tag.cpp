/*
 * Turns a position tag into text and back. The sign of a coordinate travels as its hemisphere
 * letter: H0145N125W reads as number 1, latitude 45 and longitude -125.
 */
#include "recordings/position_tag.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace haru {

std::string PositionTag::text() const {
    char tag[32];
    std::snprintf(tag, sizeof tag, "H%02d%02d%c%03d%c", number, std::abs(latitude),
                  latitude < 0 ? 'S' : 'N', std::abs(longitude), longitude < 0 ? 'W' : 'E');
    return tag;
}

std::optional<PositionTag> readPositionTag(const char* text) {
    PositionTag tag;
    char letter[2] = {}, northSouth = 0, eastWest = 0;
    // The H counts as one of the six conversions, so fewer than 6 means the text ended early or
    // left the pattern. Whatever follows the last letter is not looked at.
    if (std::sscanf(text, "%1[Hh]%2d%2d%c%3d%c", letter, &tag.number, &tag.latitude, &northSouth,
                    &tag.longitude, &eastWest) != 6)
        return std::nullopt;
    northSouth = static_cast<char>(std::tolower(static_cast<unsigned char>(northSouth)));
    eastWest = static_cast<char>(std::tolower(static_cast<unsigned char>(eastWest)));
    if ((northSouth != 'n' && northSouth != 's') || (eastWest != 'e' && eastWest != 'w'))
        return std::nullopt;
    if (northSouth == 's') tag.latitude = -tag.latitude;
    if (eastWest == 'w') tag.longitude = -tag.longitude;
    return tag;
}

} // namespace haru
