// What a recording carries besides its samples: its start time and, for position-tag recordings,
// its position. Formats that hold text carry both in one documented text:
//
//     start 2003-02-14T12:34:56.78Z; position H0145N125W
//
// items separated by "; ", each a word and a value (the start time as ISO 8601 UTC to the
// hundredth, the position as its tag); an item the recording lacks is left out.
#pragma once

#include "recordings/position_tag.h"

#include <optional>
#include <string>

namespace haru {

struct Metadata {
    std::optional<double> startTime; // seconds since 1970 UTC
    std::optional<PositionTag> position;
    bool empty() const { return !startTime && !position; }
};

// The text above; empty when there is nothing to carry.
std::string metadataText(const Metadata& metadata);
// The items of such a text found in `text` (other items and other text are ignored).
Metadata parseMetadataText(const std::string& text);

} // namespace haru
