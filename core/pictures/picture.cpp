// The picture: the levels and the colour bar as images, axes and text drawn with cairo.
#include "pictures/picture.h"

#include "pictures/drawing.h"
#include "pictures/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace haru {

namespace {

void drawAxes(cairo_t* cr, const SpectrogramLayout& at, const SpectrogramSource& source) {
    drawTimeAxis(cr, at.plotLeft, at.plotWidth, at.plotTop + at.plotHeight, source.startTime,
                 double(source.frameCount) / source.sampleRate, at.imageWidth, at.imageHeight,
                 !source.timed);
    const double nyquist = source.sampleRate / 2;
    const bool kilohertz = nyquist >= kKilohertz;
    drawFrequencyAxis(
        cr, at.plotLeft, at.plotTop, at.plotHeight,
        linearTicks(0, nyquist, at.plotHeight, kMinTickSpacing * kLabelFontSize * 0.75,
                    kilohertz ? 1000 : 1),
        [nyquist](double value) { return value / nyquist; },
        kilohertz ? "Frequency (kHz)" : "Frequency (Hz)");
}

// The key to the gap colour, in the bottom right corner: a swatch as wide as the colour bar and the
// word beside it, on the baseline of the time axis' name.
void drawGapKey(cairo_t* cr, double left, double baseline) {
    const double top = baseline - kGapKeyHeight;
    cairo_set_source_rgb(cr, kGapColour.r, kGapColour.g, kGapColour.b);
    cairo_rectangle(cr, left, top, kColourBarWidth, kGapKeyHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, kInk, kInk, kInk);
    cairo_rectangle(cr, left - 0.5, top - 0.5, kColourBarWidth + 1, kGapKeyHeight + 1);
    cairo_stroke(cr);
    text(cr, "gap", left + kColourBarWidth + kLabelGap, baseline, 0, 1);
}

} // namespace

bool drawPicture(cairo_t* c, const SpectrogramSettings& settings, const SpectrogramSource& source,
                 const ColumnGrid& grid, const ColourRange& range, const Colormap& map) {
    const SpectrogramLayout at = spectrogramLayout(settings.look);
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_paint(c);
    // The top row of the plot holds the highest frequencies.
    const double span = range.maxDb - range.minDb;
    const Surface levels = rasterOf(at.plotWidth, at.plotHeight, [&](int x, int y) -> Rgb {
        const float level = grid.at(x, at.plotHeight - 1 - y);
        return hasLevel(level) ? colourAt(map, (level - range.minDb) / span) : kGapColour;
    });
    if (!levels) return false;
    paintImage(c, levels.get(), at.plotLeft, at.plotTop);

    cairo_set_source_rgb(c, kInk, kInk, kInk);
    cairo_set_line_width(c, 1);
    cairo_rectangle(c, at.plotLeft - 0.5, at.plotTop - 0.5, at.plotWidth + 1, at.plotHeight + 1);
    cairo_stroke(c);
    setFont(c, kLabelFontSize);
    drawAxes(c, at, source);
    const double barLeft = at.plotLeft + at.plotWidth + kColourBarGap;
    drawColourBar(c, barLeft, at.plotTop, at.plotHeight, range.minDb, range.maxDb, map,
                  "Level (dB FS)", at.imageWidth - kLabelFontSize);
    if (grid.emptyColumns() > 0) drawGapKey(c, barLeft, at.imageHeight - kLabelGap);
    setFont(c, kTitleFontSize, CAIRO_FONT_WEIGHT_BOLD);
    text(c, settings.title, at.plotLeft, at.plotTop / 2.0, 0, 0.5, 0, at.imageWidth);
    return true;
}

} // namespace haru
