// The long-term spectral average as a picture: the levels in colour over time and frequency, gaps
// and time outside the recordings in a neutral grey that no level maps to, a thin strip under the
// plot marking how much of each column was recorded, the axes, the colour bar and a title.
// Drawn on any cairo context: an image for PNG, a vector surface for SVG and PDF, where the plot
// and the strip stay images whose pixels are never smoothed.
#pragma once

#include "analysis/ltsa/columns.h"
#include "pictures/colormap.h"
#include "pictures/colour_range.h"

#include <string>

typedef struct _cairo cairo_t; // <cairo.h>, which only the drawing code needs

namespace haru {

// The effort strip: its distance under the plot and its height, in pixels.
inline constexpr int kEffortStripGap = 3;
inline constexpr int kEffortStripHeight = 6;
// Its key under the colour bar: the first row's baseline below the strip's top, and the rows' step.
inline constexpr int kEffortKeyDrop = 20;
inline constexpr int kEffortKeyRow = 14;

struct LtsaLayout {
    int plotLeft = 0, plotTop = 0, plotWidth = 0, plotHeight = 0;
    int stripTop = 0; // the effort strip, kEffortStripHeight high, as wide as the plot
    int imageWidth = 0, imageHeight = 0;
};
// The picture around a plot area of width × height pixels.
LtsaLayout ltsaLayout(int width, int height);

struct LtsaLook {
    ColourRange range;
    const Colormap* map = nullptr;
    std::string title; // the whole title line
    std::string unit;  // of the levels, e.g. "dB re 1 FS²/Hz"
};

// Draws the picture, layout's size, at the context's origin. False when cairo could not have the
// images of the plot and the strip; the caller checks cairo_status() as well.
bool drawLtsa(cairo_t* cr, const LtsaLayout& layout, const LtsaColumns& columns,
              const LtsaLook& look);

} // namespace haru
