// Spectrograms of stretches with gaps (a span across recordings): which columns show no level,
// levels beside a gap as they are without it, and the gap colour in the picture.
#include "analysis/analysis.h"
#include "analysis/column_grid.h"
#include "pictures/colormap.h"
#include "pictures/drawing.h"
#include "pictures/spectrogram.h"

#include "support/fixtures.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <set>

namespace hs = haru;

namespace {

// Runs tones with holes in them through the analysis and the renderer, and compares the results
// with the same tone without holes. One helper builds a source whose samples depend only on a
// running frame counter, so a source with gaps and one without deliver identical samples outside
// the gaps. Another helper reduces a grid to the set of its columns that have no level. The tests
// go from the column grid, through the PNG's pixels, to gap lists that must be refused before a
// picture is written.
constexpr double kRate = 1000;
// At 1000 Hz a transform of 64 has bins 15.625 Hz apart, so 125 Hz is bin 8; with 128 it is bin
// 16.
constexpr double kTone = 125; // on a bin of every transform size here

// A sine, and in the gaps a loud constant that must never show (it would light the lowest row).
hs::SpectrogramSource toneSource(uint64_t frames, std::vector<hs::FrameRange> gaps,
                                 uint64_t* position) {
    // The caller owns the counter behind position and must keep it alive, starting at 0, for as
    // long as the source is read.
    hs::SpectrogramSource source;
    source.sampleRate = kRate;
    source.startTime = 1045180800;
    source.frameCount = frames;
    source.gaps = std::move(gaps);
    // The closure copies the gaps from source.gaps because the parameter has already been moved
    // from. The counter carries on from one read to the next, so blocks of different sizes give
    // the same samples.
    source.read = [position, gaps = source.gaps](float* dst, std::size_t n, std::string*) {
        for (std::size_t i = 0; i < n; ++i, ++*position) {
            // Ranges are half open: with {300, 500} frame 300 is in the gap and frame 500 is
            // recorded again.
            const bool inGap = std::any_of(gaps.begin(), gaps.end(), [&](const hs::FrameRange& g) {
                return g.first <= *position && *position < g.end;
            });
            // The phase comes from the frame's place in the whole stretch, so after a gap the tone
            // goes on as if it had never stopped.
            dst[i] = inGap ? 30000.0f
                           : float(8000 * std::sin(2 * std::numbers::pi * kTone *
                                                   double(*position) / kRate));
        }
        return true;
    };
    return source;
}

// Looks at row 0 alone: a column counts as empty when its lowest row has no level.
std::set<int> emptyColumns(const hs::ColumnGrid& grid) {
    std::set<int> empty;
    for (int c = 0; c < grid.columns(); ++c)
        if (!hs::hasLevel(grid.at(c, 0))) empty.insert(c);
    return empty;
}

// 1000 frames in 10 columns of 100; transforms of 64 every 32 frames, each recorded piece from its
// own first frame.
TEST(SpectrogramGaps, ColumnsInGapsOrOutOfReachHaveNoLevel) {
    const struct {
        const char* what;
        std::vector<hs::FrameRange> gaps;
        // A column is empty when its middle frame has no transform to show. Column 4 covers 400 to
        // 499 with its middle at 450: the gap {300, 500} empties it, {410, 440} does not.
        std::set<int> empty;
        // A piece of n frames gives (n - 64) / 32 + 1 transforms, rounded down, and none below 64.
        // For {300, 500} the pieces of 300 and 500 frames give 8 and 14.
        uint64_t transforms;
    } cases[] = {
        {"no gap", {}, {}, 30},
        {"a gap over two middles", {{300, 500}}, {3, 4}, 8 + 14},
        {"a piece too short to transform between gaps",
         {{300, 540}, {580, 700}},
         {3, 4, 5, 6},
         8 + 0 + 8},
        {"a leading gap", {{0, 200}}, {0, 1}, 24},
        {"a trailing gap", {{900, 1000}}, {9}, 27},
        {"a gap narrower than a column, past no middle", {{410, 440}}, {}, 11 + 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set back to 0 below before the source without gaps is made, as that one must start at
        // frame 0 too.
        uint64_t position = 0;
        hs::SpectrogramSource source = toneSource(1000, c.gaps, &position);
        hs::ColumnGrid grid(10, 8, 64, 1000, c.gaps);
        std::string error;
        ASSERT_TRUE(hs::analyse(source, 64, 32, grid, {}, &error)) << error;
        EXPECT_EQ(emptyColumns(grid), c.empty);
        // Counted from the pieces alone, so it also catches a transform that reaches across a gap.
        EXPECT_EQ(hs::transformCount(hs::recordedPieces(source), 64, 32), c.transforms);
        EXPECT_LE(position, 1000u);
        // Every column with a level shows the tone as it is without gaps: full transforms only.
        hs::SpectrogramSource whole = toneSource(1000, {}, &(position = 0));
        hs::ColumnGrid reference(10, 8, 64, 1000);
        ASSERT_TRUE(hs::analyse(whole, 64, 32, reference, {}, &error)) << error;
        // Eight rows share 0 to 500 Hz, so the tone falls in row 125 / 500 * 8 = 2, clear of row 0
        // where a constant would show.
        const int row = int(kTone / (kRate / 2) * 8);
        for (int column = 0; column < 10; ++column) {
            if (c.empty.contains(column)) continue;
            EXPECT_NEAR(grid.at(column, row), reference.at(column, row), 0.5) << column;
            EXPECT_LT(grid.at(column, 0), -60) << column;
        }
    }
}

// With 100 frames to a column, column c has its middle at 100c + 50: 5050 for column 50 and 11450
// for column 114, while 4950 and 11550 lie outside the gap. That makes 114 - 50 + 1 = 65 columns.
TEST(SpectrogramGaps, GapsAreDrawnInTheirOwnColourAndLeaveTheLevelsAlone) {
    fixtures::TempDir dir;
    hs::SpectrogramSettings settings;
    settings.look.width = 200;
    settings.look.height = 100;
    uint64_t position = 0;
    // 20 s at 1000 Hz with a gap from 5 s to 11.5 s: the columns whose middles lie in it are 50
    // to 114.
    hs::SpectrogramSource source = toneSource(20000, {{5000, 11500}}, &position);
    hs::SpectrogramSummary summary;
    std::string error;
    ASSERT_TRUE(hs::renderSpectrogram(settings, source, dir.file("gap.png"), &error, {}, &summary))
        << error;
    EXPECT_EQ(summary.gapColumns, 65);
    // A counter of its own, since the first has already moved on with the first picture.
    uint64_t wholePosition = 0;
    hs::SpectrogramSource whole = toneSource(20000, {}, &wholePosition);
    hs::SpectrogramSummary wholeSummary;
    ASSERT_TRUE(
        hs::renderSpectrogram(settings, whole, dir.file("whole.png"), &error, {}, &wholeSummary))
        << error;
    EXPECT_NEAR(summary.maxDb, wholeSummary.maxDb, 0.5);
    EXPECT_NEAR(summary.minDb, wholeSummary.minDb, 3);

    cairo_surface_t* png = cairo_image_surface_create_from_png(dir.file("gap.png").c_str());
    // Cairo reports a failed load through the status of the surface it returns, not by a null
    // pointer, so this comes before the pixels are touched.
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    const auto pixel = [&](int x, int y) {
        // The stride is in bytes and a pixel takes four. The top byte is forced to opaque because
        // cairo leaves it undefined in surfaces without alpha.
        return *reinterpret_cast<const uint32_t*>(
                   data + std::ptrdiff_t(summary.layout.plotTop + y) * stride +
                   4 * (summary.layout.plotLeft + x)) |
               0xff000000u;
    };
    const uint32_t grey = hs::rgbPixel(hs::kGapColour);
    for (int x = 0; x < settings.look.width; ++x) {
        const bool gap = x >= 50 && x <= 114;
        // Top, middle and bottom of the plot: a gap column must be grey at each, and no other
        // column may have exactly that grey there.
        for (int y : {0, 50, 99})
            EXPECT_EQ(pixel(x, y) == grey, gap) << x << ", " << y;
    }
    // The pixel data belongs to the surface, so it is released only after the last look at a
    // pixel.
    cairo_surface_destroy(png);
}

TEST(SpectrogramGaps, GapsThatMakeNoStretchAreRefused) {
    // The gaps {0, 500} and {501, 1000} leave only frame 500, one sample. An empty range such as
    // {500, 500} is refused like one out of order, and so is an end of 1001 in a stretch of 1000.
    const struct {
        std::vector<hs::FrameRange> gaps;
        const char* text;
    } cases[] = {
        {{{0, 1000}}, "The stretch holds nothing but gaps."},
        {{{0, 500}, {501, 1000}}, "The stretch's recorded pieces hold 1 sample"},
        {{{500, 600}, {100, 200}}, "The gaps are not in order inside the stretch."},
        {{{500, 500}}, "The gaps are not in order inside the stretch."},
        {{{900, 1001}}, "The gaps are not in order inside the stretch."},
    };
    for (const auto& c : cases) {
        fixtures::TempDir dir;
        uint64_t position = 0;
        hs::SpectrogramSource source = toneSource(1000, c.gaps, &position);
        std::string error;
        EXPECT_FALSE(hs::renderSpectrogram({}, source, dir.file("x.png"), &error));
        // A search, not a comparison, as a case may give only part of the message.
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        EXPECT_FALSE(fixtures::exists(dir.file("x.png")));
    }
}

} // namespace
