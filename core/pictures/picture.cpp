// The picture: the levels and the colour bar as images, axes and text drawn with cairo.
#include "pictures/picture.h"

#include "pictures/colour_key.h"
#include "pictures/drawing.h"
#include "pictures/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace haru {

namespace {

// The time axis' name ends before nameRight, clear of a key beside it.
void drawAxes(cairo_t* cr, const SpectrogramLayout& at, const SpectrogramSource& source,
              double nameRight) {
    TimeAxis time;
    time.left = at.plotLeft;
    time.width = at.plotWidth;
    time.y = at.plotTop + at.plotHeight;
    time.start = source.startTime;
    time.duration = double(source.frameCount) / source.sampleRate;
    time.imageWidth = at.imageWidth;
    time.nameBaseline = at.imageHeight - kLabelGap;
    time.nameRight = nameRight;
    time.fromStart = !source.timed;
    drawTimeAxis(cr, time);
    const double nyquist = source.sampleRate / 2;
    const bool kilohertz = nyquist >= kKilohertz;
    drawFrequencyAxis(
        cr, at.plotLeft, at.plotTop, at.plotHeight,
        linearTicks(0, nyquist, at.plotHeight, kMinTickSpacing * kLabelFontSize * 0.75,
                    kilohertz ? 1000 : 1),
        [nyquist](double value) { return value / nyquist; },
        kilohertz ? "Frequency (kHz)" : "Frequency (Hz)");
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
    // The key to the gap colour, in the bottom right corner on the time axis name's baseline.
    const double barLeft = at.plotLeft + at.plotWidth + kColourBarGap;
    const std::vector<KeyEntry> key = {{kGapColour, "gap"}};
    const KeyLayout keyAt =
        layoutKey(c, key, barLeft, at.imageWidth - kKeyMargin, at.imageHeight - kLabelGap);
    const bool gaps = grid.emptyColumns() > 0;
    drawAxes(c, at, source, gaps ? keyAt.bounds.left - kKeyClearance : at.imageWidth);
    drawColourBar(c, barLeft, at.plotTop, at.plotHeight, range.minDb, range.maxDb, map,
                  "Level (dB FS)", at.imageWidth - kLabelFontSize);
    if (gaps) drawKey(c, key, keyAt);
    setFont(c, kTitleFontSize, CAIRO_FONT_WEIGHT_BOLD);
    text(c, settings.title, at.plotLeft, at.plotTop / 2.0, 0, 0.5, 0, at.imageWidth);
    return true;
}

} // namespace haru
