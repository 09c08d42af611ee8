// Pieces that the pictures share, drawn with cairo: text, lines, a UTC time axis, a frequency
// axis and a colour bar.
#pragma once

#include "analysis/colour_range.h"
#include "pictures/axis_ticks.h"
#include "pictures/colormap.h"

#include <cairo.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace haru {

inline constexpr double kInk = 0.15;    // grey level of frames, ticks and text
inline constexpr int kKilohertz = 2000; // frequency axes reaching this many Hz are labelled in kHz

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A colour as a pixel of cairo's RGB24 image surfaces.
uint32_t rgb24(const Rgb& colour);

void setFont(cairo_t* cr, double size, cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_NORMAL);

// Text with its anchor at (x, y): ax 0 left, 0.5 centre, 1 right; ay 0 top, 0.5 middle, 1 on the
// baseline. Kept within [minX, maxX] horizontally.
void drawText(cairo_t* cr, const std::string& s, double x, double y, double ax, double ay,
              double minX = -1e9, double maxX = 1e9);
// Text turned a quarter anticlockwise, centred on (x, centreY).
void drawVerticalText(cairo_t* cr, const std::string& s, double x, double centreY);
void drawLine(cairo_t* cr, double x0, double y0, double x1, double y1);

// UTC ticks along a horizontal axis from `left`, `width` long, at height y, for the times start
// to start + duration; labels (and dates) under the ticks, the axis name at the image's bottom.
void drawTimeAxis(cairo_t* cr, double left, double width, double y, double start, double duration,
                  double imageWidth, double imageHeight);

// Ticks along a plot's left edge (the plot spans top to top + height); `fraction` gives how far
// up a tick's value lies, 0..1. The axis name goes beside the labels.
void drawFrequencyAxis(cairo_t* cr, double left, double top, double height,
                       const std::vector<Tick>& ticks,
                       const std::function<double(double)>& fraction, const std::string& name);

// The colour map as a bar from `top`, `height` long, highest level at the top, its ticks in dB
// to the right and its name at x = nameX.
void drawColourBar(cairo_t* cr, double left, double top, double height, const ColourRange& range,
                   const Colormap& map, const std::string& name, double nameX);

} // namespace haru
