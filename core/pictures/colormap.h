// Perceptual colour maps: 256 colours from the lowest level to the highest.
#pragma once

#include <array>
#include <string>

namespace haru {

struct Rgb {
    float r, g, b; // 0..1
};
using Colormap = std::array<Rgb, 256>;

extern const Colormap kViridis;
extern const Colormap kMagma;

// Where there is no level to show (a gap between recordings): a neutral grey that neither map
// holds, so that a gap never reads as silence.
inline constexpr Rgb kGapColour = {0.62f, 0.62f, 0.62f};

// The map of that name, or null.
const Colormap* findColormap(const std::string& name);
// The names to offer, e.g. "viridis or magma".
std::string colormapNames();

// The colour of a level in 0..1 (clamped).
const Rgb& colourAt(const Colormap& map, double level);

} // namespace haru
