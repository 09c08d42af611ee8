// The picture: the levels and the colour bar as images, axes and text drawn with cairo.
#include "pictures/picture.h"

#include "pictures/axis_ticks.h"
#include "pictures/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace haru {

namespace {

constexpr double kInk = 0.15;       // grey level of frames, ticks and text
constexpr int kKilohertz = 2000;    // frequency axes reaching this many Hz are labelled in kHz
constexpr double kLabelLineGap = 3; // between a time label and the date under it

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

uint32_t pixel(const Rgb& c) {
    const auto channel = [](float v) { return uint32_t(std::lround(v * 255)); };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Text with its anchor at (x, y): ax 0 left, 0.5 centre, 1 right; ay 0 top, 0.5 middle, 1 on the
// baseline. Kept within [minX, maxX] horizontally.
void text(cairo_t* cr, const std::string& s, double x, double y, double ax, double ay,
          double minX = -1e9, double maxX = 1e9) {
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_text_extents(cr, s.c_str(), &te);
    cairo_font_extents(cr, &fe);
    double left = std::clamp(x - ax * te.x_advance, minX, std::max(minX, maxX - te.x_advance));
    const double baseline = y + (1 - ay) * fe.ascent - (ay == 0.5 ? fe.ascent * 0.15 : 0);
    cairo_move_to(cr, left, baseline);
    cairo_show_text(cr, s.c_str());
}

void verticalText(cairo_t* cr, const std::string& s, double x, double centreY) {
    cairo_save(cr);
    cairo_translate(cr, x, centreY);
    cairo_rotate(cr, -1.5707963267948966);
    text(cr, s, 0, 0, 0.5, 0.5);
    cairo_restore(cr);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

void setFont(cairo_t* cr, double size, cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_NORMAL) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, weight);
    cairo_set_font_size(cr, size);
}

// An image of `width` x `height` pixels whose pixel (x, y) has the colour colourOf(x, y).
template <class ColourOf> Surface rasterOf(int width, int height, ColourOf colourOf) {
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x)
            row[x] = pixel(colourOf(x, y));
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}

// Paints an image over the rectangle at (left, top), each pixel scaled to a block of sx by sy
// and never smoothed.
void paintImage(cairo_t* cr, cairo_surface_t* image, double left, double top, double sx = 1,
                double sy = 1) {
    cairo_save(cr);
    cairo_translate(cr, left, top);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(image),
                    cairo_image_surface_get_height(image));
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawTimeAxis(cairo_t* cr, const SpectrogramLayout& at, const SpectrogramSource& source) {
    const double duration = double(source.frameCount) / source.sampleRate;
    const double bottom = at.plotTop + at.plotHeight;
    const auto ticks =
        timeTicks(source.startTime, duration, at.plotWidth, kLabelCharWidth * kLabelFontSize,
                  kMinTickSpacing * kLabelFontSize);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    for (const Tick& tick : ticks) {
        const double x = at.plotLeft + (tick.value - source.startTime) / duration * at.plotWidth;
        line(cr, x, bottom, x, bottom + kTickLength);
        const double labelTop = bottom + kTickLength + kLabelGap;
        text(cr, tick.label, x, labelTop, 0.5, 0, 0, at.imageWidth);
        if (!tick.secondLine.empty())
            text(cr, tick.secondLine, x, labelTop + fe.height + kLabelLineGap, 0.5, 0, 0,
                 at.imageWidth);
    }
    text(cr, "Time (UTC)", at.plotLeft + at.plotWidth / 2.0, at.imageHeight - kLabelGap, 0.5, 1);
}

void drawFrequencyAxis(cairo_t* cr, const SpectrogramLayout& at, double sampleRate) {
    const double nyquist = sampleRate / 2;
    const bool kilohertz = nyquist >= kKilohertz;
    const double bottom = at.plotTop + at.plotHeight;
    for (const Tick& tick :
         linearTicks(0, nyquist, at.plotHeight, kMinTickSpacing * kLabelFontSize * 0.75,
                     kilohertz ? 1000 : 1)) {
        const double y = bottom - tick.value / nyquist * at.plotHeight;
        line(cr, at.plotLeft - kTickLength, y, at.plotLeft, y);
        text(cr, tick.label, at.plotLeft - kTickLength - kLabelGap, y, 1, 0.5);
    }
    verticalText(cr, kilohertz ? "Frequency (kHz)" : "Frequency (Hz)", kLabelFontSize,
                 at.plotTop + at.plotHeight / 2.0);
}

void drawColourBar(cairo_t* cr, const SpectrogramLayout& at, const ColourRange& range,
                   const Colormap& map) {
    const double left = at.plotLeft + at.plotWidth + kColourBarGap;
    const Surface bar = rasterOf(
        1, at.plotHeight, [&](int, int y) { return colourAt(map, 1 - (y + 0.5) / at.plotHeight); });
    if (bar) paintImage(cr, bar.get(), left, at.plotTop, kColourBarWidth, 1);
    cairo_set_source_rgb(cr, kInk, kInk, kInk);
    cairo_rectangle(cr, left - 0.5, at.plotTop - 0.5, kColourBarWidth + 1, at.plotHeight + 1);
    cairo_stroke(cr);
    const double right = left + kColourBarWidth;
    const double span = range.maxDb - range.minDb;
    for (const Tick& tick : linearTicks(range.minDb, range.maxDb, at.plotHeight,
                                        kMinTickSpacing * kLabelFontSize * 0.75)) {
        const double y = at.plotTop + (range.maxDb - tick.value) / span * at.plotHeight;
        line(cr, right, y, right + kTickLength, y);
        text(cr, tick.label, right + kTickLength + kLabelGap, y, 0, 0.5);
    }
    verticalText(cr, "Level (dB FS)", at.imageWidth - kLabelFontSize,
                 at.plotTop + at.plotHeight / 2.0);
}

} // namespace

bool drawPicture(cairo_t* c, const SpectrogramSettings& settings, const SpectrogramSource& source,
                 const ColumnGrid& grid, const ColourRange& range, const Colormap& map) {
    const SpectrogramLayout at = spectrogramLayout(settings);
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_paint(c);
    // The top row of the plot holds the highest frequencies.
    const double span = range.maxDb - range.minDb;
    const Surface levels = rasterOf(at.plotWidth, at.plotHeight, [&](int x, int y) {
        return colourAt(map, (grid.at(x, at.plotHeight - 1 - y) - range.minDb) / span);
    });
    if (!levels) return false;
    paintImage(c, levels.get(), at.plotLeft, at.plotTop);

    cairo_set_source_rgb(c, kInk, kInk, kInk);
    cairo_set_line_width(c, 1);
    cairo_rectangle(c, at.plotLeft - 0.5, at.plotTop - 0.5, at.plotWidth + 1, at.plotHeight + 1);
    cairo_stroke(c);
    setFont(c, kLabelFontSize);
    drawTimeAxis(c, at, source);
    drawFrequencyAxis(c, at, source.sampleRate);
    drawColourBar(c, at, range, map);
    setFont(c, kTitleFontSize, CAIRO_FONT_WEIGHT_BOLD);
    text(c, source.title, at.plotLeft, at.plotTop / 2.0, 0, 0.5, 0, at.imageWidth);
    return true;
}

} // namespace haru
