// Averages shared out among the picture's columns and their bins among its rows.
#include "analysis/calibration.h"
#include "analysis/ltsa/columns.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace hs = haru;

namespace {

// Spectra at 16 Hz with 1 Hz bins: 9 bins, 0 to 8 Hz.
constexpr double kRate = 16;
constexpr int kFft = 16;

struct Average {
    double start, length, power; // the same power in every bin
    uint32_t count = 1;          // the averages it stands for
};

// The levels of 10 columns over 0..100 s and `rows` rows over 0..8 Hz.
hs::LtsaColumns columnsOf(const std::vector<Average>& averages, int rows = 4, double fmax = 8) {
    hs::LtsaColumns columns({0, 100, {0, fmax, false}, 10, rows});
    for (const Average& a : averages) {
        const std::vector<float> power(kFft / 2 + 1, float(a.power));
        columns.add({a.start, float(a.length), kRate, kFft, power, a.count});
    }
    columns.finish();
    return columns;
}

double dB(double power) {
    return 10 * std::log10(power);
}

TEST(LtsaColumns, AColumnShowsTheMeanOfTheAveragesWhoseMiddlesFallInIt) {
    struct Case {
        const char* name;
        std::vector<Average> averages;
        std::vector<double> columns; // expected power per column, NaN for nothing
        std::vector<double> effort;  // expected part of each column recorded
    };
    const double gap = std::nan("");
    std::vector<Average> tenASecond, twoLong;
    for (int i = 0; i < 100; ++i)
        tenASecond.push_back({double(i), 1, double(i % 10 < 5 ? 1 : 3)});
    const Case cases[] = {
        {"more averages than columns",
         tenASecond,
         {2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // Each long average repeated in every column whose middle it covers.
        {"fewer averages than columns",
         {{0, 50, 1e-3}, {50, 50, 1e-5}},
         {1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-5, 1e-5, 1e-5, 1e-5, 1e-5},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // A gap from 30 to 62 s: columns whose middles lie in it show nothing.
        {"gap",
         {{0, 30, 1}, {62, 38, 4}},
         {1, 1, 1, gap, gap, gap, 4, 4, 4, 4},
         {1, 1, 1, 0, 0, 0, 0.8, 1, 1, 1}},
        // An average whose middle lies in the column wins over one that merely covers its middle.
        {"middle wins over cover",
         {{0, 16, 1}, {16, 2, 9}},
         {1, 9, gap, gap, gap, gap, gap, gap, gap, gap},
         {1, 0.8, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A block counts as the averages it stands for.
        {"blocks weighted by their counts",
         {{0, 6, 1, 3}, {6, 2, 5}, {10, 10, 2, 5}},
         {2, 2, gap, gap, gap, gap, gap, gap, gap, gap},
         {0.8, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Only the part inside the span counts; the last one covers the last column's middle.
        {"outside the span left out",
         {{-50, 40, 7}, {120, 5, 7}, {95, 10, 5}},
         {gap, gap, gap, gap, gap, gap, gap, gap, gap, 5},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hs::LtsaColumns columns = columnsOf(c.averages);
        for (int x = 0; x < 10; ++x) {
            SCOPED_TRACE(x);
            for (int r = 0; r < 4; ++r) {
                if (std::isnan(c.columns[std::size_t(x)]))
                    EXPECT_TRUE(std::isnan(columns.level(x, r)));
                else
                    EXPECT_NEAR(columns.level(x, r), dB(c.columns[std::size_t(x)]), 1e-4);
            }
            EXPECT_NEAR(columns.effort(x), c.effort[std::size_t(x)], 1e-9);
        }
    }
}

TEST(LtsaColumns, RowsShowTheirBinsAndNothingAboveTheSpectrum) {
    // One average whose bin k holds 2^k; rows over 0..16 Hz, so the upper half lies above the
    // spectrum's 8 Hz.
    hs::LtsaColumns columns({0, 10, {0, 16, false}, 1, 8});
    std::vector<float> power(kFft / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = float(std::ldexp(1.0, int(k)));
    columns.add({0, 10, kRate, kFft, power});
    columns.finish();
    // Row r covers 2r..2r+2 Hz: bins 2r and 2r + 1; the top row holds only bin 8 (at 16 Hz both
    // edges count, but no bin lies above 8 Hz).
    const double expected[] = {(1 + 2) / 2.0, (4 + 8) / 2.0, (16 + 32) / 2.0, (64 + 128) / 2.0};
    for (int r = 0; r < 4; ++r)
        EXPECT_NEAR(columns.level(0, r), dB(expected[r]), 1e-4) << r;
    EXPECT_NEAR(columns.level(0, 4), dB(256), 1e-4); // 8..10 Hz holds bin 8
    for (int r = 5; r < 8; ++r)
        EXPECT_TRUE(std::isnan(columns.level(0, r))) << r;
}

TEST(LtsaColumns, LogarithmicRowsTakeTheNearestBinWhereNoneLiesInside) {
    const hs::FrequencyAxis axis{0.5, 8, true};
    // 16 rows over 4 octaves: a quarter octave each. Bins are 1 Hz wide.
    const hs::FrequencyRows rows(axis, 16, kRate, kFft);
    std::vector<float> power(kFft / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = float(k);
    std::vector<double> out(16);
    rows.reduce(power, out);
    for (int r = 0; r < 16; ++r) {
        const double low = axis.at(r / 16.0), high = axis.at((r + 1) / 16.0);
        double sum = 0;
        int count = 0;
        for (int k = 0; k <= 8; ++k)
            if (k >= low - 1e-9 && (k < high - 1e-9 || (r == 15 && k <= high + 1e-9)))
                sum += k, ++count;
        const double nearest = std::round(axis.at((r + 0.5) / 16));
        EXPECT_DOUBLE_EQ(out[std::size_t(r)], count > 0 ? sum / count : nearest) << r;
    }
    EXPECT_DOUBLE_EQ(axis.fractionOf(2), 0.5);
}

TEST(LtsaColumns, EachBinIsCalibratedAtItsCentreBeforeTheRowsAverageThem) {
    // One average of 1e-10 FS²/Hz in every bin; rows of 2 Hz over 0..8 Hz: bins 2r and 2r + 1,
    // and the top row bin 8 as well.
    struct Case {
        const char* name;
        std::optional<hs::Calibration> calibration;
        double (*gainDb)(double frequency); // what the calibration adds at a bin's centre
    };
    std::string error;
    hs::CalibrationSettings endToEnd, hydrophone;
    endToEnd.endToEndDb = 150;
    hydrophone.sensitivityDb = -170;
    hydrophone.gainDb = 20;
    hydrophone.fullScaleVolts = 2;
    const Case cases[] = {
        {"none", hs::Calibration(), [](double) { return 0.0; }},
        {"end to end", hs::Calibration::make(endToEnd, &error), [](double) { return 150.0; }},
        {"hydrophone", hs::Calibration::make(hydrophone, &error),
         [](double) { return 20 * std::log10(2.0) + 170 - 20; }},
        // -180 dB re 1 V/µPa at 0 Hz rising to -160 at 8 Hz: 180 - 2.5 f dB.
        {"sensitivity table", hs::Calibration::fromTable({{0, -180}, {8, -160}}, "table"),
         [](double f) { return 180 - 2.5 * f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.calibration) << error;
        hs::LtsaColumns columns({0, 10, {0, 8, false}, 1, 4}, *c.calibration);
        const std::vector<float> power(kFft / 2 + 1, 1e-10f);
        columns.add({0, 10, kRate, kFft, power});
        columns.finish();
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            const int end = r == 3 ? 9 : 2 * r + 2;
            for (int k = 2 * r; k < end; ++k)
                sum += std::pow(10.0, c.gainDb(k) / 10);
            EXPECT_NEAR(columns.level(0, r), dB(double(1e-10f) * sum / (end - 2 * r)), 1e-4) << r;
        }
    }
}

} // namespace
