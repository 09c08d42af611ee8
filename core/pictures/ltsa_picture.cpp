// The plot and the effort strip are painted as images of their own, one pixel a column and row,
// and placed on the context unscaled; the rest is cairo text and lines.
#include "pictures/ltsa_picture.h"

#include "pictures/drawing.h"
#include "pictures/layout.h"

#include <cmath>
#include <cstdint>

namespace haru {

namespace {

// An image of width × height pixels, each given by colour(x, y) with y = 0 at the top.
template <typename Colour> Surface paint(int width, int height, const Colour& colour) {
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return image;
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x)
            row[x] = colour(x, y);
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}

void place(cairo_t* cr, cairo_surface_t* image, int left, int top) {
    cairo_save(cr);
    cairo_set_source_surface(cr, image, left, top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, left, top, cairo_image_surface_get_width(image),
                    cairo_image_surface_get_height(image));
    cairo_fill(cr);
    cairo_restore(cr);
}

void frame(cairo_t* cr, int left, int top, int width, int height) {
    cairo_rectangle(cr, left - 0.5, top - 0.5, width + 1, height + 1);
    cairo_stroke(cr);
}

void drawFrequencies(cairo_t* cr, const LtsaLayout& at, const FrequencyAxis& axis) {
    const bool kilohertz = axis.high >= kKilohertz;
    const double unit = kilohertz ? 1000 : 1;
    const double spacing = kMinTickSpacing * kLabelFontSize * 0.75;
    drawFrequencyAxis(
        cr, at.plotLeft, at.plotTop, at.plotHeight,
        axis.logarithmic ? logTicks(axis.low, axis.high, at.plotHeight, spacing, unit)
                         : linearTicks(axis.low, axis.high, at.plotHeight, spacing, unit),
        [&axis](double value) { return axis.fractionOf(value); },
        kilohertz ? "Frequency (kHz)" : "Frequency (Hz)");
}

} // namespace

LtsaLayout ltsaLayout(int width, int height) {
    LtsaLayout layout;
    layout.plotLeft = kMarginLeft;
    layout.plotTop = kMarginTop;
    layout.plotWidth = width;
    layout.plotHeight = height;
    layout.stripTop = kMarginTop + height + kEffortStripGap;
    layout.imageWidth = kMarginLeft + width + kMarginRight;
    layout.imageHeight = kMarginTop + height + kEffortStripGap + kEffortStripHeight + kMarginBottom;
    return layout;
}

void drawLtsa(cairo_t* cr, const LtsaLayout& at, const LtsaColumns& columns, const LtsaLook& look) {
    const Colormap& map = *look.map;
    const uint32_t gap = rgb24(kGapColour);
    const double span = look.range.maxDb - look.range.minDb;
    const Surface plot = paint(at.plotWidth, at.plotHeight, [&](int x, int y) {
        const float level = columns.level(x, at.plotHeight - 1 - y); // top row: highest frequency
        return std::isnan(level) ? gap : rgb24(colourAt(map, (level - look.range.minDb) / span));
    });
    const Surface strip = paint(at.plotWidth, kEffortStripHeight, [&](int x, int) {
        const auto shade = float(1 - columns.effort(x) * (1 - kInk));
        return rgb24({shade, shade, shade});
    });

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    place(cr, plot.get(), at.plotLeft, at.plotTop);
    place(cr, strip.get(), at.plotLeft, at.stripTop);
    cairo_set_source_rgb(cr, kInk, kInk, kInk);
    cairo_set_line_width(cr, 1);
    frame(cr, at.plotLeft, at.plotTop, at.plotWidth, at.plotHeight);
    frame(cr, at.plotLeft, at.stripTop, at.plotWidth, kEffortStripHeight);

    setFont(cr, kLabelFontSize);
    const LtsaAxes& axes = columns.axes();
    drawTimeAxis(cr, at.plotLeft, at.plotWidth, at.stripTop + kEffortStripHeight, axes.from,
                 axes.to - axes.from, at.imageWidth, at.imageHeight);
    drawFrequencies(cr, at, axes.frequency);
    drawColourBar(cr, at.plotLeft + at.plotWidth + kColourBarGap, at.plotTop, at.plotHeight,
                  look.range, map, look.unit, at.imageWidth - kLabelFontSize);
    setFont(cr, kTitleFontSize, CAIRO_FONT_WEIGHT_BOLD);
    drawText(cr, look.title, at.plotLeft, at.plotTop / 2.0, 0, 0.5, 0, at.imageWidth);
}

} // namespace haru
