// Text placement from cairo's extents; lines stroked one at a time; images painted unsmoothed;
// axes from the ticks of axis_ticks.h.
#include "pictures/drawing.h"

#include "pictures/layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace haru {

namespace {

// Draws the text, axes and colour bar around a plot with cairo. text() does the placing for
// horizontal and turned labels alike and returns the box it took, which the axes and the bar pass
// on to the caller's list when one is given. Lines and labels use the font, line width and colour
// already set on the context; only the colour bar sets the ink itself, after painting its image.
constexpr double kLabelLineGap = 3; // between a time label and the date under it

} // namespace

Box text(cairo_t* cr, const std::string& s, double x, double y, double ax, double ay, double minX,
         double maxX) {
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_text_extents(cr, s.c_str(), &te);
    cairo_font_extents(cr, &fe);
    // The inner max keeps the upper limit from falling below minX, which std::clamp requires; a
    // text wider than the room starts at minX and runs over on the right. A text 100 wide centred
    // on 590 with maxX 600 would start at 540 and is moved to 500.
    double left = std::clamp(x - ax * te.x_advance, minX, std::max(minX, maxX - te.x_advance));
    // The baseline lies at y for ay 1 and a full ascent below it for ay 0. For 0.5 the extra term
    // leaves 0.35 of the ascent, which centres digits and lower case better than half would.
    const double baseline = y + (1 - ay) * fe.ascent - (ay == 0.5 ? fe.ascent * 0.15 : 0);
    cairo_move_to(cr, left, baseline);
    cairo_show_text(cr, s.c_str());
    return {left, baseline - fe.ascent, left + te.x_advance, baseline + fe.descent};
}

Box verticalText(cairo_t* cr, const std::string& s, double x, double centreY) {
    cairo_save(cr);
    cairo_translate(cr, x, centreY);
    cairo_rotate(cr, -std::numbers::pi / 2);
    // Drawn at the origin of the turned axes, so the box comes back relative to (x, centreY) and
    // can be turned back below.
    const Box along = text(cr, s, 0, 0, 0.5, 0.5);
    cairo_restore(cr);
    // Turned a quarter anticlockwise, what ran along x runs up the picture.
    return {x + along.top, centreY - along.right, x + along.bottom, centreY - along.left};
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

void setFont(cairo_t* cr, double size, cairo_font_weight_t weight) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, weight);
    cairo_set_font_size(cr, size);
}

uint32_t rgbPixel(const Rgb& c) {
    // Rounded, not cut off: 0.62 becomes 158.1 and so 158.
    const auto channel = [](float v) { return uint32_t(std::lround(v * 255)); };
    return 0xffu << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

void paintImage(cairo_t* cr, cairo_surface_t* image, double left, double top, double sx,
                double sy) {
    cairo_save(cr);
    cairo_translate(cr, left, top);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, image, 0, 0);
    // The filter belongs to the source pattern, so it has to be set after the source, which starts
    // with a smoothing one.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(image),
                    cairo_image_surface_get_height(image));
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawTimeAxis(cairo_t* cr, const TimeAxis& axis, std::vector<Box>* boxes) {
    // Ticks in seconds are kept at least 76.8 pixels apart (3.2 × 12 × 2), ticks in UTC at least
    // 38.4, with the label's character width given as well.
    const auto ticks =
        axis.fromStart
            ? linearTicks(axis.start, axis.start + axis.duration, axis.width,
                          kMinTickSpacing * kLabelFontSize * 2)
            : timeTicks(axis.start, axis.duration, axis.width, kLabelCharWidth * kLabelFontSize,
                        kMinTickSpacing * kLabelFontSize);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const auto keep = [boxes](const Box& box) {
        if (boxes != nullptr) boxes->push_back(box);
    };
    for (const Tick& tick : ticks) {
        const double x = axis.left + (tick.value - axis.start) / axis.duration * axis.width;
        line(cr, x, axis.y, x, axis.y + kTickLength);
        const double labelTop = axis.y + kTickLength + kLabelGap;
        keep(text(cr, tick.label, x, labelTop, 0.5, 0, 0, axis.imageWidth));
        if (!tick.secondLine.empty())
            keep(text(cr, tick.secondLine, x, labelTop + fe.height + kLabelLineGap, 0.5, 0, 0,
                      axis.imageWidth));
    }
    keep(text(cr, axis.fromStart ? "Time from the recording's start (s)" : "Time (UTC)",
              axis.left + axis.width / 2.0, axis.nameBaseline, 0.5, 1, 0, axis.nameRight));
}

void drawFrequencyAxis(cairo_t* cr, double left, double top, double height,
                       const std::vector<Tick>& ticks,
                       const std::function<double(double)>& fraction, const std::string& name,
                       std::vector<Box>* boxes) {
    const double bottom = top + height;
    for (const Tick& tick : ticks) {
        // y grows downwards, so the fraction is taken off the bottom edge.
        const double y = bottom - fraction(tick.value) * height;
        line(cr, left - (tick.label.empty() ? kTickLength / 2 : kTickLength), y, left, y);
        if (tick.label.empty()) continue;
        const Box box = text(cr, tick.label, left - kTickLength - kLabelGap, y, 1, 0.5);
        if (boxes != nullptr) boxes->push_back(box);
    }
    const Box nameBox = verticalText(cr, name, kLabelFontSize, top + height / 2.0);
    if (boxes != nullptr) boxes->push_back(nameBox);
}

void drawColourBar(cairo_t* cr, double left, double top, double height, double low, double high,
                   const Colormap& map, const std::string& name, double nameX,
                   std::vector<Box>* boxes) {
    const int rows = int(height);
    // One pixel wide, stretched to the bar's width when painted. Each row takes the level at its
    // middle: with a height of 400 the top row has 1 - 0.5 / 400 = 0.99875.
    const Surface bar =
        rasterOf(1, rows, [&](int, int y) { return colourAt(map, 1 - (y + 0.5) / height); });
    if (bar) paintImage(cr, bar.get(), left, top, kColourBarWidth, 1);
    cairo_set_source_rgb(cr, kInk, kInk, kInk);
    cairo_rectangle(cr, left - 0.5, top - 0.5, kColourBarWidth + 1, height + 1);
    cairo_stroke(cr);
    const double right = left + kColourBarWidth;
    const double span = high - low;
    for (const Tick& tick :
         linearTicks(low, high, height, kMinTickSpacing * kLabelFontSize * 0.75)) {
        // From -60 to 30 dB over 300 pixels, a tick at 0 lies 30 / 90 × 300 = 100 pixels below the
        // top.
        const double y = top + (high - tick.value) / span * height;
        line(cr, right, y, right + kTickLength, y);
        const Box box = text(cr, tick.label, right + kTickLength + kLabelGap, y, 0, 0.5);
        if (boxes != nullptr) boxes->push_back(box);
    }
    const Box nameBox = verticalText(cr, name, nameX, top + height / 2.0);
    if (boxes != nullptr) boxes->push_back(nameBox);
}

} // namespace haru
