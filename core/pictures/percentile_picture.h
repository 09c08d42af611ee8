// The picture of a deployment's levels per band, as monitoring reports show it: level against a
// logarithmic frequency axis, one line per percentile and one for the mean, over a shading of
// the spectral probability density (the share of minutes per dB at each level and band). The 0 Hz
// band has no place on a logarithmic axis and is left out.
#pragma once

#include "analysis/hmd_bands.h"
#include "analysis/level_statistics.h"

#include <cairo.h>
#include <string>
#include <vector>

namespace haru {

struct PercentilePicture {
    std::string title;
    std::string unit; // of the levels, e.g. "dB re 1 µPa²/Hz"
    FrequencyBands bands;
    std::vector<BandStatistics> statistics; // per band
    int width = 900, height = 500;          // plot area in pixels
    std::string colormap = "viridis";       // of the density shading
};

// The picture's size in pixels: the plot area and its margins.
struct PictureSize {
    int width, height;
};
PictureSize percentilePictureSize(const PercentilePicture& picture);

// Draws the whole picture with cr, whose surface is percentilePictureSize() large.
void drawPercentilePicture(cairo_t* cr, const PercentilePicture& picture);

// Writes the picture to `path` as PNG, SVG or PDF (by its extension) through a temporary file
// moved into place when complete; an existing file is refused unless `overwrite`. False with
// "PATH: reason" in *error.
bool writePercentilePicture(const std::string& path, const PercentilePicture& picture,
                            bool overwrite, std::string* error);

} // namespace haru
