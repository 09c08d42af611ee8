// The position tag that begins one variant of HaruII header, "H0145N125W": a tag number, the
// latitude and the longitude in whole degrees. It is the recording's position, shown by `haru
// info` and carried into the text metadata of converted files.
#pragma once

#include <optional>
#include <string>

namespace haru {

struct PositionTag {
    int number = 0;
    int latitude = 0;  // degrees, negative in the south
    int longitude = 0; // degrees, negative in the west
    // "H0145N125W": the tag in its usual form (upper-case letters, zero-padded numbers), which
    // reads back as the same three numbers.
    std::string text() const;
    bool operator==(const PositionTag&) const = default;
};

// Reads a tag at the start of a NUL-terminated text the way HaruII headers are read: "H" or "h",
// two digits of tag number, two of latitude, N or S, three of longitude, E or W (letters in either
// case; each number after optional blanks and with an optional sign, as scanf reads "%2d").
std::optional<PositionTag> readPositionTag(const char* text);

} // namespace haru
