// The picture: pixels of the plot area written directly, axes and text drawn with cairo.
#include "pictures/picture.h"

#include "pictures/drawing.h"
#include "pictures/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace haru {

namespace {

void paintLevels(cairo_surface_t* surface, const SpectrogramLayout& at, const ColumnGrid& grid,
                 const ColourRange& range, const Colormap& map) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const double span = range.maxDb - range.minDb;
    for (int y = 0; y < at.plotHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + std::ptrdiff_t(at.plotTop + y) * stride);
        const int gridRow = at.plotHeight - 1 - y; // the top row holds the highest frequencies
        for (int x = 0; x < at.plotWidth; ++x)
            row[at.plotLeft + x] = rgb24(colourAt(map, (grid.at(x, gridRow) - range.minDb) / span));
    }
    cairo_surface_mark_dirty(surface);
}

void drawAxes(cairo_t* cr, const SpectrogramLayout& at, const SpectrogramSource& source,
              const ColourRange& range, const Colormap& map) {
    drawTimeAxis(cr, at.plotLeft, at.plotWidth, at.plotTop + at.plotHeight, source.startTime,
                 double(source.frameCount) / source.sampleRate, at.imageWidth, at.imageHeight);
    const double nyquist = source.sampleRate / 2;
    const bool kilohertz = nyquist >= kKilohertz;
    drawFrequencyAxis(
        cr, at.plotLeft, at.plotTop, at.plotHeight,
        linearTicks(0, nyquist, at.plotHeight, kMinTickSpacing * kLabelFontSize * 0.75,
                    kilohertz ? 1000 : 1),
        [nyquist](double value) { return value / nyquist; },
        kilohertz ? "Frequency (kHz)" : "Frequency (Hz)");
    drawColourBar(cr, at.plotLeft + at.plotWidth + kColourBarGap, at.plotTop, at.plotHeight, range,
                  map, "Level (dB FS)", at.imageWidth - kLabelFontSize);
}

} // namespace

Surface drawPicture(const SpectrogramSettings& settings, const SpectrogramSource& source,
                    const ColumnGrid& grid, const ColourRange& range, const Colormap& map,
                    std::string* error) {
    const SpectrogramLayout at = spectrogramLayout(settings);
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, at.imageWidth, at.imageHeight));
    const Context cr(cairo_create(surface.get()));
    cairo_t* c = cr.get();
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_paint(c);
    if (cairo_status(c) == CAIRO_STATUS_SUCCESS) paintLevels(surface.get(), at, grid, range, map);

    cairo_set_source_rgb(c, kInk, kInk, kInk);
    cairo_set_line_width(c, 1);
    cairo_rectangle(c, at.plotLeft - 0.5, at.plotTop - 0.5, at.plotWidth + 1, at.plotHeight + 1);
    cairo_stroke(c);
    setFont(c, kLabelFontSize);
    drawAxes(c, at, source, range, map);
    setFont(c, kTitleFontSize, CAIRO_FONT_WEIGHT_BOLD);
    drawText(c, source.title, at.plotLeft, at.plotTop / 2.0, 0, 0.5, 0, at.imageWidth);

    if (const cairo_status_t status = cairo_status(c); status != CAIRO_STATUS_SUCCESS) {
        *error = std::string("Cannot draw the picture: ") + cairo_status_to_string(status);
        return nullptr;
    }
    cairo_surface_flush(surface.get());
    return surface;
}

} // namespace haru
