// The spectrogram as a tile: the plot area alone (pictures/level_tile.h) over the source's whole
// stretch, on a frequency axis of its own (linear or logarithmic, from fmin to fmax), for a page
// that draws the axes itself. Transforms are close enough that every column has one of its own:
// the step between them is the transform's (from the overlap) or, on a short stretch, the
// stretch's frames per column.
#pragma once

#include "analysis/spectrogram.h"
#include "pictures/level_tile.h"
#include "pictures/picture_look.h"

#include <optional>
#include <string>

namespace haru {

struct SpectrogramTileSettings {
    SpectrogramTransform transform;
    PictureLook look;
    // Hz; unset: 0 (on a logarithmic axis the transform's bin width) and half the rate.
    std::optional<double> fmin, fmax;
    bool logFrequency = false;
};

// Checks the settings on their own. False with a text naming the setting in *error.
bool validateSpectrogramTile(const SpectrogramTileSettings& settings, std::string* error);

// What a tile was drawn with, besides its colour range.
struct SpectrogramTileSummary {
    int fft = 0, hop = 0;
    double fmin = 0, fmax = 0; // the frequency axis's ends
};

// Reads the source once and paints the tile. A stretch without a recorded piece of two samples is
// all gap grey. False with a text in *error (the source's own when its read fails).
bool spectrogramTile(const SpectrogramTileSettings& settings, SpectrogramSource& source,
                     LevelTile* tile, std::string* error,
                     SpectrogramTileSummary* summary = nullptr);

} // namespace haru
