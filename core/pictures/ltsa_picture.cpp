// The plot and the effort strip are painted as images of their own, one pixel a column and row,
// and placed on the context unscaled and unsmoothed; the rest is cairo text and lines.
#include "pictures/ltsa_picture.h"
#include "pictures/level_image.h"

#include "pictures/drawing.h"
#include "pictures/layout.h"

#include <cmath>
#include <utility>

namespace haru {

namespace {

// Strokes with the colour and line width the caller has set. At a width of 1 the half-pixel offset
// puts the line on whole pixels just outside the area: for left = 60 it covers 59 to 60, so it
// stays sharp and hides no column of the image.
void frame(cairo_t* cr, int left, int top, int width, int height) {
    cairo_rectangle(cr, left - 0.5, top - 0.5, width + 1, height + 1);
    cairo_stroke(cr);
}

// Linear axes as the spectrogram's, in kHz from kKilohertz up; logarithmic ones in Hz with
// labels such as "1k".
void drawFrequencies(cairo_t* cr, const LtsaLayout& at, const FrequencyAxis& axis,
                     std::vector<Box>* boxes) {
    const double spacing = kMinTickSpacing * kLabelFontSize * 0.75;
    const bool kilohertz = !axis.logarithmic && axis.high >= kKilohertz;
    drawFrequencyAxis(
        cr, at.plotLeft, at.plotTop, at.plotHeight,
        axis.logarithmic
            ? logTicks(axis.low, axis.high, at.plotHeight, spacing)
            : linearTicks(axis.low, axis.high, at.plotHeight, spacing, kilohertz ? 1000 : 1),
        [&axis](double value) { return axis.fractionOf(value); },
        kilohertz ? "Frequency (kHz)" : "Frequency (Hz)", boxes);
}

} // namespace

LtsaLayout ltsaLayout(int width, int height) {
    LtsaLayout layout;
    layout.plotLeft = kMarginLeft;
    layout.plotTop = kMarginTop;
    layout.plotWidth = width;
    layout.plotHeight = height;
    // For a plot 400 pixels high the strip starts 403 pixels below the top margin and ends at 409.
    // The image height below repeats this sum, so the two must change together.
    layout.stripTop = kMarginTop + height + kEffortStripGap;
    layout.imageWidth = kMarginLeft + width + kMarginRight;
    layout.imageHeight =
        kMarginTop + height + kEffortStripGap + kEffortStripHeight + kMarginBottom + int(kKeyRow);
    return layout;
}

std::vector<KeyEntry> effortKeyEntries() {
    return {{Rgb{float(kInk), float(kInk), float(kInk)}, "recorded"},
            {Rgb{1, 1, 1}, "not recorded"}};
}

KeyLayout effortKey(cairo_t* cr, const LtsaLayout& at) {
    return layoutKey(cr, effortKeyEntries(), at.plotLeft + at.plotWidth + kColourBarGap,
                     at.imageWidth - kKeyMargin, at.imageHeight - kLabelGap);
}

bool drawLtsa(cairo_t* cr, const LtsaLayout& at, const LtsaColumns& columns, const LtsaLook& look,
              PictureBoxes* boxes) {
    const Colormap& map = *look.map;
    const Surface plot = levelImage(columns.levels(), at.plotWidth, at.plotHeight, look.range, map);
    // Effort 1 gives kInk, effort 0 gives white and effort 0.5 the shade midway, so the ends match
    // the two entries of effortKeyEntries().
    const Surface strip = rasterOf(at.plotWidth, kEffortStripHeight, [&](int x, int) {
        const auto shade = float(1 - columns.effort(x) * (1 - kInk));
        return Rgb{shade, shade, shade};
    });
    // Both images exist before the context is touched, so this failure leaves nothing half drawn.
    if (!plot || !strip) return false;

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    paintImage(cr, plot.get(), at.plotLeft, at.plotTop);
    paintImage(cr, strip.get(), at.plotLeft, at.stripTop);
    cairo_set_source_rgb(cr, kInk, kInk, kInk);
    cairo_set_line_width(cr, 1);
    frame(cr, at.plotLeft, at.plotTop, at.plotWidth, at.plotHeight);
    frame(cr, at.plotLeft, at.stripTop, at.plotWidth, kEffortStripHeight);

    PictureBoxes drawn;
    // The label font comes first because the key is laid out with it, and the key comes before the
    // time axis, whose name takes its baseline and right limit from the key.
    setFont(cr, kLabelFontSize);
    drawn.key = effortKey(cr, at);
    const LtsaAxes& axes = columns.axes();
    TimeAxis time;
    time.left = at.plotLeft;
    time.width = at.plotWidth;
    time.y = at.stripTop + kEffortStripHeight;
    time.start = axes.from;
    time.duration = axes.to - axes.from;
    time.imageWidth = at.imageWidth;
    time.nameBaseline = drawn.key.baselines.front();
    time.nameRight = drawn.key.bounds.left - kKeyClearance;
    drawTimeAxis(cr, time, &drawn.texts);
    drawFrequencies(cr, at, axes.frequency, &drawn.texts);
    const double barLeft = at.plotLeft + at.plotWidth + kColourBarGap;
    drawColourBar(cr, barLeft, at.plotTop, at.plotHeight, look.range.minDb, look.range.maxDb, map,
                  "Level (" + look.unit + ")", at.imageWidth - kLabelFontSize, &drawn.texts);
    // Still in the label font the key was laid out in; the title below switches to another.
    drawKey(cr, effortKeyEntries(), drawn.key);
    setFont(cr, kTitleFontSize, CAIRO_FONT_WEIGHT_BOLD);
    drawn.texts.push_back(
        text(cr, look.title, at.plotLeft, at.plotTop / 2.0, 0, 0.5, 0, at.imageWidth));
    // Handed over only here, so a caller's boxes stay unchanged when the images fail.
    if (boxes != nullptr) *boxes = std::move(drawn);
    return true;
}

} // namespace haru
