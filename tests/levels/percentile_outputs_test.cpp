// The percentile table's text and the picture: its size, the shading where the levels are, and
// the logarithmic axis' ticks.
#include "datasets/percentile_table.h"
#include "pictures/axis_ticks.h"
#include "pictures/percentile_picture.h"

#include "support/fixtures.h"
#include "support/png_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace hl = haru;

namespace {

TEST(PercentileTable, OneRowPerBand) {
    const hl::FrequencyBands bands = {{0, 1, 434.7612}, {0, 0.5, 434.51}, {0.5, 1.5, 435.01}};
    std::vector<hl::BandStatistics> statistics(3);
    statistics[0] = hl::bandStatistics({-80.5f, -70.25f, -90.0f, -60.125f, -75.0f});
    statistics[1] = hl::bandStatistics({-50.0f});
    statistics[2] = hl::bandStatistics({NAN});
    EXPECT_EQ(hl::percentileTable(bands, statistics),
              "frequency,p1,p5,p10,p50,p90,p95,p99,mean\n"
              "0,-89.620,-88.100,-86.200,-75.000,-64.175,-62.150,-60.530,-66.546\n"
              "1,-50.000,-50.000,-50.000,-50.000,-50.000,-50.000,-50.000,-50.000\n"
              "434.761,nan,nan,nan,nan,nan,nan,nan,nan\n");

    fixtures::TempDir dir;
    const std::string path = dir.file("x_percentiles.csv");
    std::string error;
    ASSERT_TRUE(hl::writePercentileTable(path, bands, statistics, false, &error)) << error;
    const fixtures::Bytes bytes = fixtures::readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), hl::percentileTable(bands, statistics));
    EXPECT_FALSE(hl::writePercentileTable(path, bands, statistics, false, &error));
    EXPECT_NE(error.find(path + ": The output exists already"), std::string::npos) << error;
}

// Levels spread around a line that falls with frequency: -60 dB at 10 Hz to -100 dB at 1 kHz, or
// rises from -100 dB to -60 dB.
hl::PercentilePicture picture(bool rising = false) {
    hl::PercentilePicture p;
    p.title = "test";
    p.unit = "dB re 1 FS²/Hz";
    for (int b = 0; b <= 100; ++b) {
        const double f = b == 0 ? 0 : 10 * std::pow(100.0, (b - 1) / 99.0);
        p.bands.centre.push_back(f);
        p.bands.lower.push_back(b == 0 ? 0 : f / 1.02);
        p.bands.upper.push_back(b == 0 ? 5 : f * 1.02);
        std::vector<float> minutes;
        const double fall = b == 0 ? 0 : 20 * std::log10(f / 10);
        const double middle = rising ? -100 + fall : -60 - fall;
        for (int m = 0; m < 200; ++m)
            minutes.push_back(float(middle + 3 * std::sin(m * 0.7)));
        p.statistics.push_back(hl::bandStatistics(minutes));
    }
    return p;
}

TEST(PercentilePicture, ShadesWhereTheLevelsAre) {
    const hl::PercentilePicture p = picture();
    fixtures::TempDir dir;
    const std::string path = dir.file("x_percentiles.png");
    std::string error;
    ASSERT_TRUE(hl::writePercentilePicture(path, p, false, &error)) << error;
    const fixtures::PngImage png(path);
    ASSERT_TRUE(png.ok());
    const hl::PictureSize size = hl::percentilePictureSize(p);
    EXPECT_EQ(png.width(), size.width);
    EXPECT_EQ(png.height(), size.height);

    // The plot area spans 10 / 1.02 .. 1000 · 1.02 Hz and -110 .. -50 dB (5 dB beyond the outer
    // percentiles, to tens); 100 Hz lies in its middle, where the levels spread around -80 dB.
    const double xAt100Hz = p.width / 2.0;
    const auto pixel = [&](double dB) {
        return png.pixel(76 + int(xAt100Hz) + 3, 40 + int((-50 - dB) / 60 * p.height));
    };
    EXPECT_NE(pixel(-81.5), 0xffffffu); // the density shading (between the percentile lines)
    EXPECT_EQ(pixel(-95), 0xffffffu);   // no levels there
    EXPECT_EQ(pixel(-65), 0xffffffu);

    hl::PercentilePicture tiny = p;
    tiny.width = 10;
    EXPECT_FALSE(hl::writePercentilePicture(dir.file("tiny.png"), tiny, false, &error));
    EXPECT_NE(error.find("outside the sizes"), std::string::npos) << error;
    EXPECT_FALSE(fixtures::exists(dir.file("tiny.png")));
}

TEST(PercentilePicture, TheLegendStandsInACornerWhereItHidesNoLine) {
    // The lines reach the top of the plot at its left end when the levels fall with frequency, at
    // its right end when they rise; the legend takes the top right corner unless that hides them.
    fixtures::TempDir dir;
    for (const bool rising : {false, true}) {
        SCOPED_TRACE(rising ? "rising" : "falling");
        const hl::PercentilePicture p = picture(rising);
        const std::string path = dir.file(rising ? "rising.png" : "falling.png");
        std::string error;
        ASSERT_TRUE(hl::writePercentilePicture(path, p, false, &error)) << error;
        const fixtures::PngImage png(path);
        ASSERT_TRUE(png.ok());
        // The plot spans 10 / 1.02 .. 1000 · 1.02 Hz and -110 .. -50 dB; the median of the band
        // at 11 Hz (falling) or 900 Hz (rising) lies at -60.8 dB, under where a legend in the
        // corner on that side stands. Its line (black, or the mean's magenta over it) shows
        // there: in a legend's shade nothing is darker than light grey.
        const double f = rising ? 900 : 11;
        const double x = std::log(f * 1.02 / 10) / std::log(102 * 1.02) * p.width;
        const double rise = 20 * std::log10(f / 10);
        const double level = rising ? -100 + rise : -60 - rise;
        const double y = (-50 - level) / 60 * p.height;
        unsigned darkest = 0xff;
        for (int dy = -3; dy <= 3; ++dy) {
            const uint32_t c = png.pixel(76 + int(x), 40 + int(y) + dy);
            darkest = std::min({darkest, c >> 16 & 0xff, c >> 8 & 0xff, c & 0xff});
        }
        EXPECT_LT(darkest, 0x40u);
    }
}

TEST(AxisTicks, LogarithmicTicksFitTheAxis) {
    const auto labels = [](const std::vector<hl::Tick>& ticks) {
        std::string all;
        for (const hl::Tick& t : ticks)
            if (!t.label.empty()) all += (all.empty() ? "" : " ") + t.label;
        return all;
    };
    const auto minors = [](const std::vector<hl::Tick>& ticks) {
        return std::count_if(ticks.begin(), ticks.end(),
                             [](const hl::Tick& t) { return t.label.empty(); });
    };
    // Wide decades: 1, 2 and 5 labelled, the other multiples as minor ticks.
    const auto wide = hl::logTicks(1, 1000, 900, 38);
    EXPECT_EQ(labels(wide), "1 2 5 10 20 50 100 200 500 1k");
    EXPECT_EQ(minors(wide), 6 * 3);
    // Narrow decades: powers of ten only.
    EXPECT_EQ(labels(hl::logTicks(0.5, 32000, 300, 38)), "1 10 100 1k 10k");
    // Crowded: every second power of ten.
    EXPECT_EQ(labels(hl::logTicks(0.5, 32000, 100, 38)), "1 100 10k");
    EXPECT_TRUE(hl::logTicks(0, 10, 100, 38).empty());
}

} // namespace
