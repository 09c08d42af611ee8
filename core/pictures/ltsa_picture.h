// The long-term spectral average as a picture: the levels in colour over time and frequency, gaps
// and time outside the recordings in a neutral grey that no level maps to, a thin strip under the
// plot marking how much of each column was recorded, the axes, the colour bar and a title.
// Drawn on any cairo context: an image for PNG, a vector surface for SVG and PDF, where the plot
// and the strip stay images whose pixels are never smoothed.
#pragma once

#include "analysis/ltsa/columns.h"
#include "pictures/colormap.h"
#include "pictures/colour_key.h"
#include "pictures/colour_range.h"

#include <string>

typedef struct _cairo cairo_t; // <cairo.h>, which only the drawing code needs

namespace haru {

// The effort strip: its distance under the plot and its height, in pixels.
inline constexpr int kEffortStripGap = 3;
inline constexpr int kEffortStripHeight = 6;

struct LtsaLayout {
    int plotLeft = 0, plotTop = 0, plotWidth = 0, plotHeight = 0;
    int stripTop = 0; // the effort strip, kEffortStripHeight high, as wide as the plot
    int imageWidth = 0, imageHeight = 0;
};
// The picture around a plot area of width × height pixels. Its bottom margin holds a row more
// than the spectrogram's, so that the two rows of the strip's key stand below the time labels
// and their dates wherever the last tick falls.
LtsaLayout ltsaLayout(int width, int height);

// The key to the effort strip, in the bottom right corner under the colour bar: its shades for
// time recorded and not, laid out in the label font set on cr. The time axis' name stands on its
// first row's baseline.
std::vector<KeyEntry> effortKeyEntries();
KeyLayout effortKey(cairo_t* cr, const LtsaLayout& layout);

struct LtsaLook {
    ColourRange range;
    const Colormap* map = nullptr;
    std::string title; // the whole title line
    std::string unit;  // of the levels, e.g. "dB re 1 FS²/Hz"
};

// Draws the picture, layout's size, at the context's origin, and where its texts and key went into
// *boxes when given. False when cairo could not have the images of the plot and the strip; the
// caller checks cairo_status() as well.
bool drawLtsa(cairo_t* cr, const LtsaLayout& layout, const LtsaColumns& columns,
              const LtsaLook& look, PictureBoxes* boxes = nullptr);

} // namespace haru
