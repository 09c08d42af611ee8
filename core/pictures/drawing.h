// Small cairo helpers the pictures share: text anchored at a point, lines, fonts.
#pragma once

#include "pictures/colormap.h"

#include <cairo.h>
#include <cstdint>
#include <memory>
#include <string>

namespace haru {

inline constexpr double kInk = 0.15; // grey level of frames, ticks and text

struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Text with its anchor at (x, y): ax 0 left, 0.5 centre, 1 right; ay 0 top, 0.5 middle, 1 on the
// baseline. Kept within [minX, maxX] horizontally.
void text(cairo_t* cr, const std::string& s, double x, double y, double ax, double ay,
          double minX = -1e9, double maxX = 1e9);
// Text turned a quarter anticlockwise, centred at (x, centreY).
void verticalText(cairo_t* cr, const std::string& s, double x, double centreY);
void line(cairo_t* cr, double x0, double y0, double x1, double y1);
void setFont(cairo_t* cr, double size, cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_NORMAL);

// A colour as a pixel of a CAIRO_FORMAT_RGB24 or ARGB32 (opaque) image surface.
uint32_t rgbPixel(const Rgb& c);

// A vertical colour bar kColourBarWidth wide with its top left corner at (left, top): the map
// from `low` at the bottom to `high` at the top, ticks and labels on its right, and `name` turned
// along it, centred at nameX.
void drawColourBar(cairo_t* cr, double left, double top, double height, double low, double high,
                   const Colormap& map, const std::string& name, double nameX);

} // namespace haru
