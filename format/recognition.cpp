// Recognising HaruII files by extension and leading bytes, and parsing the position tag.
#include "haru.h"
#include "layout.h"

#include <cctype>
#include <cstdio>
#include <cstring>

bool parsePositionTag(const char* text, int* tagNumber, int* latitude, int* longitude) {
    char latHemisphere = 0, lonHemisphere = 0;
    // The widths split digits that have no separator: "H0145N125W" gives tag 1, latitude 45, 'N',
    // longitude 125, 'W'. All five conversions must succeed; otherwise the lower-case pattern
    // starts again from the beginning of the text.
    if (std::sscanf(text, "H%2d%2d%c%3d%c", tagNumber, latitude, &latHemisphere, longitude,
                    &lonHemisphere) < 5 &&
        std::sscanf(text, "h%2d%2d%c%3d%c", tagNumber, latitude, &latHemisphere, longitude,
                    &lonHemisphere) < 5)
        return false;
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF, which header bytes above 127 could become.
    latHemisphere = static_cast<char>(std::tolower(static_cast<unsigned char>(latHemisphere)));
    lonHemisphere = static_cast<char>(std::tolower(static_cast<unsigned char>(lonHemisphere)));
    if ((latHemisphere != 'n' && latHemisphere != 's') ||
        (lonHemisphere != 'e' && lonHemisphere != 'w'))
        return false;
    if (latHemisphere == 's') *latitude = -*latitude;
    if (lonHemisphere == 'w') *longitude = -*longitude;
    return true;
}

bool hasBirMagic(const char* header) {
    // The compared length of four includes the NUL, so "BIRD" does not match.
    return std::strncmp(header, haru::kMagic, haru::kMagicLength) == 0 ||
           std::strncmp(header, haru::kMagicLower, haru::kMagicLength) == 0;
}

static bool extensionMatches(const char* extension) {
    int number = 0;
    // Up to three characters are read as a number and the rest is ignored, so "045" and "12x" both
    // match; "dat" must be lower case and exact.
    return std::sscanf(extension, "%03d", &number) == 1 || std::strcmp(extension, "dat") == 0;
}

static bool headerMatches(const char* header) {
    int tagNumber = 0, latitude = 0, longitude = 0;
    return parsePositionTag(header, &tagNumber, &latitude, &longitude) || hasBirMagic(header);
}

int haruIdentify(const char* extension, const char* header) {
    // When both are known both must agree; when one is known it alone decides.
    if (extension && header) return extensionMatches(extension) && headerMatches(header);
    if (extension) return extensionMatches(extension);
    if (header) return headerMatches(header);
    return 0;
}
