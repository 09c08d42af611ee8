// The density shading as an image painted into the plot area, then axes, lines (each over a white
// halo so that it shows on any shade), the legend, the colour bar and the title.
#include "pictures/percentile_picture.h"

#include "pictures/axis_ticks.h"
#include "pictures/colormap.h"
#include "pictures/drawing.h"
#include "pictures/layout.h"
#include "pictures/picture.h"
#include "pictures/picture_file.h"
#include "pictures/picture_look.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace haru {

namespace {

// The level axis reaches this far beyond the outer percentiles, in steps of kLevelStep dB.
constexpr double kLevelMargin = 5;
constexpr double kLevelStep = 10;
constexpr double kHaloWidth = 3;
constexpr double kTopDensityPercentile = 99;
constexpr double kLegendLine = 22; // length of a legend's sample line
constexpr double kLegendRow = 16;
constexpr double kLegendPadding = 6;

struct LineStyle {
    const char* name;
    std::vector<int> columns; // indices into kLevelPercentiles; -1 for the mean
    Rgb colour;
    double width;
    bool dashed;
};

// The order is both the drawing order, so the mean ends up on top, and the order of the legend's
// rows. A pair such as p1 and p99 is drawn as two lines but takes one row.
const std::vector<LineStyle>& lineStyles() {
    static const std::vector<LineStyle> styles = {
        {"p1, p99", {0, 6}, {0.80f, 0.10f, 0.10f}, 1.2, false},
        {"p5, p95", {1, 5}, {0.95f, 0.50f, 0.05f}, 1.2, false},
        {"p10, p90", {2, 4}, {0.10f, 0.35f, 0.85f}, 1.2, false},
        {"p50", {3}, {0.0f, 0.0f, 0.0f}, 2.0, false},
        {"mean", {-1}, {0.85f, 0.0f, 0.85f}, 1.5, true},
    };
    return styles;
}

// The result may be not finite where a band lacks the value; callers test for that before using
// it.
double value(const BandStatistics& s, int column) {
    return column < 0 ? s.mean : s.percentile[std::size_t(column)];
}

// Where values go in the plot area.
struct Axes {
    double left, top, width, height;
    double fLow, fHigh, dbLow, dbHigh;
    // Equal ratios take equal widths: on an axis from 10 to 1000 Hz, 100 Hz falls in the middle.
    // The result counts from the picture's left edge.
    double x(double frequency) const {
        return left + std::log(frequency / fLow) / std::log(fHigh / fLow) * width;
    }
    // Undoes x(), but takes px from the plot's left edge, not the picture's: on 10 to 1000 Hz, px
    // = width / 2 gives 100 Hz.
    double frequencyAt(double px) const { return fLow * std::pow(fHigh / fLow, px / width); }
    double y(double db) const { return top + (dbHigh - db) / (dbHigh - dbLow) * height; }
};

// The first band with a positive lower edge: the 0 Hz band stays off the logarithmic axis.
std::size_t firstShownBand(const FrequencyBands& bands) {
    // Without such a band the result is bands.size(), which makes the callers' loops over the
    // bands run zero times.
    std::size_t b = 0;
    while (b < bands.size() && !(bands.lower[b] > 0))
        ++b;
    return b;
}

Axes axesFor(const PercentilePicture& p) {
    // The 1 to 10 Hz and 0 to 100 dB given here remain when no band has a positive edge or no
    // value is finite, so an empty picture still has axes to draw.
    Axes a{kMarginLeft, kMarginTop, double(p.width), double(p.height), 1, 10, 0, 100};
    const std::size_t first = firstShownBand(p.bands);
    if (first < p.bands.size()) {
        a.fLow = p.bands.lower[first];
        a.fHigh = p.bands.upper.back();
    }
    // Starting from infinity and minus infinity keeps low <= high false until a finite value has
    // been seen.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (std::size_t b = first; b < p.bands.size() && b < p.statistics.size(); ++b)
        for (const LineStyle& style : lineStyles())
            for (const int column : style.columns)
                if (const double v = value(p.statistics[b], column); std::isfinite(v)) {
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
    if (low <= high) {
        // Values from 43 to 91 dB widen to 38 and 96 by the margin, then round outwards to an axis
        // from 30 to 100.
        a.dbLow = std::floor((low - kLevelMargin) / kLevelStep) * kLevelStep;
        a.dbHigh = std::ceil((high + kLevelMargin) / kLevelStep) * kLevelStep;
    }
    return a;
}

// The bands a pixel column shows: those whose centres fall in it, else the one that holds the
// column's middle frequency.
std::vector<std::size_t> bandsInColumn(const PercentilePicture& p, const Axes& a, int column,
                                       std::size_t first) {
    const FrequencyBands& bands = p.bands;
    // The column covers f0 up to but not including f1, so a centre on the border of two columns
    // counts in one of them only. The search below needs the centres in ascending order.
    const double f0 = a.frequencyAt(column), f1 = a.frequencyAt(column + 1);
    std::vector<std::size_t> shown;
    const auto from =
        std::lower_bound(bands.centre.begin() + std::ptrdiff_t(first), bands.centre.end(), f0);
    for (auto it = from; it != bands.centre.end() && *it < f1; ++it)
        shown.push_back(std::size_t(it - bands.centre.begin()));
    // Happens where bands are wider than a column: neighbouring columns then repeat the same band
    // instead of leaving stripes. A column whose middle lies in no band stays empty.
    if (shown.empty()) {
        const double middle = a.frequencyAt(column + 0.5);
        for (std::size_t b = first; b < bands.size(); ++b)
            if (bands.lower[b] <= middle && middle < bands.upper[b]) shown.push_back(b);
    }
    return shown;
}

// Probability density (per dB) of the band's levels at `level`.
double density(const BandStatistics& s, double level) {
    // Also keeps the division below from dividing by zero.
    if (s.count == 0) return 0;
    // Bins are numbered from 0 dB, and histogramFirst is the number of the first one stored. If
    // bins were 0.5 dB wide and histogramFirst 80, a level of 43.2 would be in bin 86, entry 6.
    // Negative levels need floor: a cast alone would put -0.2 dB into bin 0 instead of -1.
    const long bin = long(std::floor(level / kHistogramBinDb)) - s.histogramFirst;
    if (bin < 0 || bin >= long(s.histogram.size())) return 0;
    // Dividing by the width as well as the count makes the value independent of the bin size: 20
    // of 200 levels in a bin of 0.5 dB give 0.2 per dB.
    return s.histogram[std::size_t(bin)] / (double(s.count) * kHistogramBinDb);
}

// The shading, one value per pixel of the plot area (row 0 at the top), and the density at the
// top of the colour map: the kTopDensityPercentile-th percentile of the shaded pixels', so that a
// few steady tones do not leave everything else dark.
double densityImage(const PercentilePicture& p, const Axes& a, std::vector<double>& image) {
    const std::size_t first = firstShownBand(p.bands);
    image.assign(std::size_t(p.width) * std::size_t(p.height), 0.0);
    std::vector<double> shaded;
    for (int x = 0; x < p.width; ++x) {
        const std::vector<std::size_t> shown = bandsInColumn(p, a, x, first);
        if (shown.empty()) continue;
        for (int y = 0; y < p.height; ++y) {
            // The level at the middle of the pixel row: with 400 rows from 100 down to 0 dB, row 0
            // stands for 99.875 dB.
            const double level = a.dbHigh - (y + 0.5) / p.height * (a.dbHigh - a.dbLow);
            double sum = 0;
            for (const std::size_t b : shown)
                if (b < p.statistics.size()) sum += density(p.statistics[b], level);
            // The mean over the bands shown; one without statistics adds nothing to the sum but
            // still counts in the divisor.
            const double d = sum / double(shown.size());
            image[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] = d;
            // Empty pixels stay out of the percentile, or a mostly blank plot would pull it down
            // to 0.
            if (d > 0) shaded.push_back(d);
        }
    }
    // A result of 0 means there is nothing to shade; paintDensity then returns at once and the
    // colour bar falls back to a top of 1.
    if (shaded.empty()) return 0;
    // With 1001 shaded pixels this is index 990, which leaves ten values after it. nth_element
    // puts the right value there without sorting the rest.
    const auto top =
        shaded.begin() + std::ptrdiff_t(double(shaded.size() - 1) * kTopDensityPercentile / 100);
    std::nth_element(shaded.begin(), top, shaded.end());
    return *top;
}

void paintDensity(cairo_t* cr, const PercentilePicture& p, const Axes& a, const Colormap& map,
                  const std::vector<double>& image, double top) {
    // Guards the division by top below as well.
    if (!(top > 0)) return;
    Surface shading(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height));
    // Without the image only the shading is left out; the caller goes on to lines and axes.
    if (cairo_surface_status(shading.get()) != CAIRO_STATUS_SUCCESS) return;
    unsigned char* data = cairo_image_surface_get_data(shading.get());
    const int stride = cairo_image_surface_get_stride(shading.get());
    for (int y = 0; y < p.height; ++y) {
        // Rows are found by cairo's stride, which may be longer than the pixels of a row.
        auto* row = reinterpret_cast<uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < p.width; ++x) {
            const double d = image[std::size_t(y) * std::size_t(p.width) + std::size_t(x)];
            // Pixels above the percentile give d / top over 1.
            row[x] = d > 0 ? rgbPixel(colourAt(map, d / top)) : 0; // transparent where none
        }
    }
    // Cairo has to be told of pixels written behind its back before it draws from the surface.
    cairo_surface_mark_dirty(shading.get());
    paintImage(cr, shading.get(), a.left, a.top);
}

// Strokes the context's current path and uses it up: the halo's stroke preserves the path so that
// the coloured one can follow it.
void strokeStyled(cairo_t* cr, const LineStyle& style) {
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double dashes[] = {6, 4};
    // A count of 0 makes the line solid. Set before the halo, so that a dashed line's halo is
    // dashed alike and its gaps stay open.
    cairo_set_dash(cr, dashes, style.dashed ? 2 : 0, 0);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, style.width + kHaloWidth);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, style.colour.r, style.colour.g, style.colour.b);
    cairo_set_line_width(cr, style.width);
    cairo_stroke(cr);
    // The dash pattern belongs to the context, so it would otherwise carry over to the frames and
    // ticks drawn later.
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Calls each(x, y, joined) for the points of a line (a column of the statistics) in band order;
// `joined` where the point follows another with no band lacking a value between them.
template <class Each>
void eachPoint(const PercentilePicture& p, const Axes& a, int column, Each each) {
    // With values in bands 3, 4 and 6 but none in 5, the calls carry false, true and false.
    bool joined = false;
    for (std::size_t b = firstShownBand(p.bands); b < p.bands.size() && b < p.statistics.size();
         ++b) {
        const double v = value(p.statistics[b], column);
        if (!std::isfinite(v)) {
            joined = false;
            continue;
        }
        each(a.x(p.bands.centre[b]), a.y(v), joined);
        joined = true;
    }
}

void drawLines(cairo_t* cr, const PercentilePicture& p, const Axes& a) {
    // The clip keeps halos and lines inside the plot; the restore lifts it again, as labels and
    // ticks lie outside.
    cairo_save(cr);
    cairo_rectangle(cr, a.left, a.top, a.width, a.height);
    cairo_clip(cr);
    for (const LineStyle& style : lineStyles())
        for (const int column : style.columns) {
            eachPoint(p, a, column, [cr](double x, double y, bool joined) {
                // Moving instead of drawing starts a new stretch, so a band without a value shows
                // as a gap.
                if (joined)
                    cairo_line_to(cr, x, y);
                else
                    cairo_move_to(cr, x, y);
            });
            strokeStyled(cr, style);
        }
    cairo_restore(cr);
}

// Whether the segment from (x0, y0) to (x1, y1) passes through the box (Liang and Barsky's
// clipping of the segment's parameter to each edge in turn).
bool crosses(const Box& box, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    // Edges go left, right, top, bottom. A negative p means the segment enters across that edge, a
    // positive one that it leaves. For a box from 0 to 10 both ways, the segment from (-5, 5) to
    // (5, 5) enters at t = 0.5 and would leave at 1.5, past its end, so it crosses.
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {x0 - box.left, box.right - x0, y0 - box.top, box.bottom - y0};
    double from = 0, to = 1;
    for (int edge = 0; edge < 4; ++edge) {
        // Parallel to this edge: the segment lies wholly on one side, and a negative q means the
        // outer one.
        if (p[edge] == 0) {
            if (q[edge] < 0) return false;
            continue;
        }
        const double t = q[edge] / p[edge];
        if (p[edge] < 0)
            from = std::max(from, t);
        else
            to = std::min(to, t);
        if (from > to) return false;
    }
    return true;
}

// How many pieces of the lines pass through the box.
std::size_t linesThrough(const Box& box, const PercentilePicture& p, const Axes& a) {
    std::size_t count = 0;
    for (const LineStyle& style : lineStyles())
        for (const int column : style.columns) {
            double px = 0, py = 0;
            eachPoint(p, a, column, [&](double x, double y, bool joined) {
                // A point that starts a stretch has no segment yet and is tested alone, so a
                // single isolated point still counts. It also means px and py are not read before
                // they are set.
                if (joined ? crosses(box, px, py, x, y) : contains(box, {x, y, x, y})) ++count;
                px = x;
                py = y;
            });
        }
    return count;
}

// The legend in the plot's corner where the fewest pieces of the lines pass under it: the top
// right one unless another hides less.
void drawLegend(cairo_t* cr, const Axes& a, const PercentilePicture& p) {
    const auto& styles = lineStyles();
    double widest = 0;
    for (const LineStyle& style : styles) {
        cairo_text_extents_t te;
        // Measured in the font set on the context, so the label font must be in place before the
        // legend is drawn.
        cairo_text_extents(cr, style.name, &te);
        widest = std::max(widest, te.x_advance);
    }
    // Three paddings: before the sample line, between it and the name, and after the name. The
    // height for five styles is 2 × 6 + 5 × 16 = 92 pixels.
    const double boxWidth = 3 * kLegendPadding + kLegendLine + widest;
    const double boxHeight = 2 * kLegendPadding + kLegendRow * double(styles.size());
    const double right = a.left + a.width - kLegendPadding - boxWidth,
                 bottom = a.top + a.height - kLegendPadding - boxHeight;
    const double leftEdge = a.left + kLegendPadding, topEdge = a.top + kLegendPadding;
    const Box corners[] = {{right, topEdge, right + boxWidth, topEdge + boxHeight},
                           {leftEdge, topEdge, leftEdge + boxWidth, topEdge + boxHeight},
                           {right, bottom, right + boxWidth, bottom + boxHeight},
                           {leftEdge, bottom, leftEdge + boxWidth, bottom + boxHeight}};
    const Box* best = &corners[0];
    std::size_t fewest = linesThrough(*best, p, a);
    for (const Box& corner : corners) {
        if (fewest == 0) break;
        // Only a strictly smaller count wins, so ties go to the corner listed first.
        if (const std::size_t n = linesThrough(corner, p, a); n < fewest) {
            fewest = n;
            best = &corner;
        }
    }
    const double left = best->left, top = best->top;
    // Slightly see-through, so lines that pass under the legend still show faintly.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_rectangle(cr, left, top, boxWidth, boxHeight);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, kInk, kInk, kInk);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (std::size_t i = 0; i < styles.size(); ++i) {
        // The middle of the row: the first lies 6 + 8 = 14 pixels below the box's top.
        const double y = top + kLegendPadding + (double(i) + 0.5) * kLegendRow;
        cairo_move_to(cr, left + kLegendPadding, y);
        cairo_line_to(cr, left + kLegendPadding + kLegendLine, y);
        strokeStyled(cr, styles[i]);
        // strokeStyled leaves the style's colour set, which the name would otherwise take.
        cairo_set_source_rgb(cr, kInk, kInk, kInk);
        text(cr, styles[i].name, left + 2 * kLegendPadding + kLegendLine, y, 0, 0.5);
    }
}

void drawAxes(cairo_t* cr, const Axes& a, const PercentilePicture& p, int imageHeight) {
    cairo_set_source_rgb(cr, kInk, kInk, kInk);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, a.left - 0.5, a.top - 0.5, a.width + 1, a.height + 1);
    cairo_stroke(cr);
    const double bottom = a.top + a.height;
    for (const Tick& tick : logTicks(a.fLow, a.fHigh, a.width, kMinTickSpacing * kLabelFontSize)) {
        const double x = a.x(tick.value);
        // Ticks without a label are drawn at half length.
        line(cr, x, bottom, x, bottom + (tick.label.empty() ? kTickLength / 2 : kTickLength));
        if (!tick.label.empty()) text(cr, tick.label, x, bottom + kTickLength + kLabelGap, 0.5, 0);
    }
    text(cr, "Frequency (Hz)", a.left + a.width / 2, imageHeight - kLabelGap, 0.5, 1);
    // Ticks may stand closer here than along the frequency axis, since labels stacked in rows need
    // less room than labels side by side.
    for (const Tick& tick :
         linearTicks(a.dbLow, a.dbHigh, a.height, kMinTickSpacing * kLabelFontSize * 0.75)) {
        const double y = a.y(tick.value);
        line(cr, a.left - kTickLength, y, a.left, y);
        text(cr, tick.label, a.left - kTickLength - kLabelGap, y, 1, 0.5);
    }
    verticalText(cr, "Level (" + p.unit + ")", kLabelFontSize, a.top + a.height / 2);
}

} // namespace

PictureSize percentilePictureSize(const PercentilePicture& picture) {
    // Both the drawing and the file's dimensions come from this sum, so they agree.
    return {kMarginLeft + picture.width + kMarginRight,
            kMarginTop + picture.height + kMarginBottom};
}

void drawPercentilePicture(cairo_t* cr, const PercentilePicture& p) {
    const PictureSize size = percentilePictureSize(p);
    const Colormap* map = findColormap(p.colormap);
    // An unknown colour map name falls back to viridis instead of failing.
    if (map == nullptr) map = &kViridis;
    // Shading, lines, ticks and legend all use this one set of axes; computing it once keeps them
    // aligned.
    const Axes a = axesFor(p);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    std::vector<double> image;
    const double top = densityImage(p, a, image);
    paintDensity(cr, p, a, *map, image, top);
    setFont(cr, kLabelFontSize);
    // Lines go over the shading, and the legend comes after both so that its box covers them.
    drawLines(cr, p, a);
    drawAxes(cr, a, p, size.height);
    drawLegend(cr, a, p);
    drawColourBar(cr, a.left + a.width + kColourBarGap, a.top, a.height, 0, top > 0 ? top : 1, *map,
                  "Probability density (1/dB)", size.width - kLabelFontSize);
    setFont(cr, kTitleFontSize, CAIRO_FONT_WEIGHT_BOLD);
    text(cr, p.title, a.left, a.top / 2, 0, 0.5, 0, size.width);
}

bool writePercentilePicture(const std::string& path, const PercentilePicture& picture,
                            bool overwrite, std::string* error) {
    // Puts the path before the text already in *error, so error must not be null and has to be
    // filled before this is called.
    const auto fail = [&] {
        *error = path + ": " + *error;
        return false;
    };
    // Checked before the file is prepared, so a refused size does nothing at the path.
    if (picture.width < kMinPlotSize || picture.height < kMinPlotSize ||
        picture.width > kMaxPlotWidth || picture.height > kMaxPlotHeight) {
        *error = "The plot area of " + std::to_string(picture.width) + " × " +
                 std::to_string(picture.height) + " pixels is outside the sizes pictures take.";
        return fail();
    }
    const std::unique_ptr<PictureFile> file = PictureFile::prepare(path, "", overwrite, error);
    const PictureSize size = percentilePictureSize(picture);
    if (!file || !file->write(
                     size.width, size.height,
                     [&](cairo_t* cr, int, int) {
                         drawPercentilePicture(cr, picture);
                         return true;
                     },
                     error))
        return fail();
    return true;
}

} // namespace haru
