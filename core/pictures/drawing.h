// The cairo helpers the pictures share: text anchored at a point and the box it takes, lines,
// fonts, images painted unsmoothed, a UTC time axis, a frequency axis and the colour bar.
#pragma once

#include "pictures/axis_ticks.h"
#include "pictures/box.h"
#include "pictures/colormap.h"

#include <cairo.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace haru {

inline constexpr double kInk = 0.15;    // grey level of frames, ticks and text
inline constexpr int kKilohertz = 2000; // frequency axes reaching this many Hz are labelled in kHz

struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Text with its anchor at (x, y): ax 0 left, 0.5 centre, 1 right; ay 0 top, 0.5 middle, 1 on the
// baseline. Kept within [minX, maxX] horizontally. Returns the box the text takes: its advance
// across, the font's ascent above the baseline and descent below.
Box text(cairo_t* cr, const std::string& s, double x, double y, double ax, double ay,
         double minX = -1e9, double maxX = 1e9);
// Text turned a quarter anticlockwise, centred at (x, centreY); returns the box it takes.
Box verticalText(cairo_t* cr, const std::string& s, double x, double centreY);
void line(cairo_t* cr, double x0, double y0, double x1, double y1);
void setFont(cairo_t* cr, double size, cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_NORMAL);

// A colour as a pixel of a CAIRO_FORMAT_RGB24 or ARGB32 (opaque) image surface.
uint32_t rgbPixel(const Rgb& c);

// An opaque image of `width` x `height` pixels whose pixel (x, y) has the colour colourOf(x, y);
// null when cairo cannot have it.
template <class ColourOf> Surface rasterOf(int width, int height, ColourOf colourOf) {
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x)
            row[x] = rgbPixel(colourOf(x, y));
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}
// Paints an image over the rectangle at (left, top), each pixel scaled to a block of sx by sy and
// never smoothed, so that vector formats keep every pixel sharp.
void paintImage(cairo_t* cr, cairo_surface_t* image, double left, double top, double sx = 1,
                double sy = 1);

// A time axis under a plot: ticks from `left`, `width` long, hanging from y, for the times start
// to start + duration; their labels (and dates) under them, kept within the image's width; the
// axis name centred under the plot on nameBaseline, moved left where it would reach nameRight
// (a key beside it). For a recording without a start time (`fromStart`), ticks of seconds from
// its first sample.
struct TimeAxis {
    double left = 0, width = 0, y = 0;
    double start = 0, duration = 0;
    double imageWidth = 0;
    double nameBaseline = 0, nameRight = 1e9;
    bool fromStart = false;
};
// Draws the axis; the boxes of its texts are added to *boxes when given (as for the other axes).
void drawTimeAxis(cairo_t* cr, const TimeAxis& axis, std::vector<Box>* boxes = nullptr);

// Ticks along a plot's left edge (the plot spans top to top + height); `fraction` gives how far
// up a tick's value lies, 0..1. Ticks without a label are minor ones, drawn half as long. The
// axis name goes beside the labels.
void drawFrequencyAxis(cairo_t* cr, double left, double top, double height,
                       const std::vector<Tick>& ticks,
                       const std::function<double(double)>& fraction, const std::string& name,
                       std::vector<Box>* boxes = nullptr);

// A vertical colour bar kColourBarWidth wide with its top left corner at (left, top): the map
// from `low` at the bottom to `high` at the top, ticks and labels on its right, and `name` turned
// along it, centred at nameX.
void drawColourBar(cairo_t* cr, double left, double top, double height, double low, double high,
                   const Colormap& map, const std::string& name, double nameX,
                   std::vector<Box>* boxes = nullptr);

} // namespace haru
