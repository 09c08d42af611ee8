// How a picture of levels looks, whatever computed them: the size of its plot area, the colour
// map, and the range of levels the colours span.
#pragma once

#include "base/option_values.h"

#include <optional>
#include <string>
#include <vector>

namespace haru {

struct PictureLook {
    // Colour range in dB; unset ends come from the levels' percentiles (colour_range.h).
    std::optional<double> minDb, maxDb;
    int width = 1000, height = 400;   // plot area in pixels
    std::string colormap = "viridis"; // "viridis" or "magma"
};

// Limits of the plot area, in pixels.
inline constexpr int kMinPlotSize = 64;
inline constexpr int kMaxPlotWidth = 8192;
inline constexpr int kMaxPlotHeight = 4096;

// Checks the look on its own (size, colour range and map). False with a text naming the setting
// and its allowed values in *error.
bool validateLook(const PictureLook& look, std::string* error);

// The look's numeric options as command lines give them, with their defaults: --min-db, --max-db
// (any number), --width and --height (the limits above).
const std::vector<NumberOption>& pictureLookOptions();

} // namespace haru
