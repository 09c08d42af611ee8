// Percentiles as numpy.percentile gives them, the mean of the linear power, histograms, passes.
#include "analysis/level_statistics.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace hl = haru;

namespace {

// Marks a minute without a level; it is cast to float where the levels are stored.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The method interpolates between neighbours at position p / 100 * (n - 1) of the sorted values.
// For 1, 2, 3 the 90th percentile lies at 0.9 * 2 = 1.8, between 2 and 3, which gives 2.8.
TEST(LevelStatistics, PercentilesMatchNumpysDefaultMethod) {
    // numpy.percentile(values, [1, 5, 10, 50, 90, 95, 99]) with numpy 1.24.
    const struct {
        std::vector<double> values;
        std::array<double, 7> expected;
    } cases[] = {
        {{5}, {5, 5, 5, 5, 5, 5, 5}},
        {{1, 2}, {1.01, 1.05, 1.1, 1.5, 1.9, 1.95, 1.99}},
        {{3, 1, 2}, {1.02, 1.1, 1.2, 2.0, 2.8, 2.9, 2.98}},
        {{-80.5, -70.25, -90.0, -60.125, -75.0},
         {-89.62, -88.1, -86.2, -75.0, -64.175, -62.15, -60.53}},
        {{0.0, 1.0, 2.8284271247461903, 5.196152422706632, 8.0, 11.180339887498949,
          14.696938456699069, 18.520259177452136, 22.627416997969522, 27.0},
         {0.09, 0.45, 0.9, 9.590169943749475, 23.064675298172567, 25.03233764908628,
          26.60646752981726}},
        {{1, 1, 1, 2, 100}, {1, 1, 1, 1, 60.80000000000001, 80.39999999999998, 96.08}},
    };
    for (const auto& c : cases) {
        // linearPercentile expects its values in ascending order, and some cases are listed out of
        // order on purpose.
        std::vector<double> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        // The expected values stand in the order of kLevelPercentiles. The tolerance grows with
        // the value but never drops below 1e-12, so results near zero are not held to an
        // impossible precision.
        for (std::size_t p = 0; p < hl::kLevelPercentiles.size(); ++p)
            EXPECT_NEAR(hl::linearPercentile(sorted, hl::kLevelPercentiles[p]), c.expected[p],
                        1e-12 * (1 + std::abs(c.expected[p])))
                << "p" << hl::kLevelPercentiles[p] << " of " << c.values.size() << " values";
    }
}

TEST(LevelStatistics, BandLeavesOutMissingMinutes) {
    const std::vector<float> levels = {-80.5f,   float(kNaN), -70.25f,    -90.0f,
                                       -60.125f, -75.0f,      float(kNaN)};
    // Seven minutes, two of them missing, leave the same five values as a case in the test above,
    // so the same percentiles are expected.
    const hl::BandStatistics s = hl::bandStatistics(levels);
    EXPECT_EQ(s.count, 5u);
    EXPECT_NEAR(s.percentile[0], -89.62, 1e-9);
    EXPECT_NEAR(s.percentile[3], -75.0, 1e-9);
    EXPECT_NEAR(s.percentile[6], -60.53, 1e-9);
    // 10·log10 of the mean of 10^(L/10), not the mean of the dB values.
    double power = 0;
    for (const double l : {-80.5, -70.25, -90.0, -60.125, -75.0})
        power += std::pow(10.0, l / 10);
    EXPECT_NEAR(s.mean, 10 * std::log10(power / 5), 1e-9);
    // The plain mean of the five dB values is -375.875 / 5 = -75.175. The mean of the power lies
    // above it, because loud minutes weigh more.
    EXPECT_GT(s.mean, -75.175);
    // 1-dB bins from -90 up to -61 (which holds -60.125).
    EXPECT_EQ(s.histogramFirst, -90);
    // A level's bin is its floor less histogramFirst: -80.5 falls to -81, and -81 + 90 = 9. From
    // -90 to -61 that makes 30 bins, empty ones included.
    ASSERT_EQ(s.histogram.size(), 30u);
    EXPECT_EQ(s.histogram[0], 1u);  // -90
    EXPECT_EQ(s.histogram[9], 1u);  // -80.5 in -81 .. -80
    EXPECT_EQ(s.histogram[15], 1u); // -75
    EXPECT_EQ(s.histogram[19], 1u); // -70.25 in -71 .. -70
    EXPECT_EQ(s.histogram[29], 1u); // -60.125 in -61 .. -60
    uint64_t total = 0;
    for (const uint32_t n : s.histogram)
        total += n;
    // Missing minutes are in no bin, so the total equals the count.
    EXPECT_EQ(total, 5u);

    // With no level at all the results are NaN rather than zero, which would read as a real level.
    const hl::BandStatistics none = hl::bandStatistics({float(kNaN), float(kNaN)});
    EXPECT_EQ(none.count, 0u);
    EXPECT_TRUE(std::isnan(none.percentile[3]));
    EXPECT_TRUE(std::isnan(none.mean));
    EXPECT_TRUE(none.histogram.empty());
}

TEST(LevelStatistics, PassesOfAnySizeGiveTheSameStatistics) {
    // Eleven bands do not divide by 2 or 4, so those passes end with a short one.
    constexpr std::size_t kBands = 11, kMinutes = 37;
    // levels[minute][band], a different spread per band.
    const auto level = [](std::size_t m, std::size_t b) {
        return float(-100 + double(b) + 7 * std::sin(double(m * (b + 1))));
    };
    std::size_t reads = 0;
    // The number of columns tells the reader how many bands this pass wants, starting at first; it
    // appends one value per minute to each.
    const hl::BandColumnReader read = [&](std::size_t first,
                                          std::vector<std::vector<float>>& columns, std::string*) {
        ++reads;
        for (std::size_t m = 0; m < kMinutes; ++m)
            for (std::size_t i = 0; i < columns.size(); ++i)
                columns[i].push_back(level(m, first + i));
        return true;
    };
    std::string error;
    // A single pass over all the bands gives the reference for the others.
    const auto all = hl::levelStatistics(kBands, kBands, read, &error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), kBands);
    for (const std::size_t perPass : {1u, 2u, 4u, 100u}) {
        reads = 0;
        const auto some = hl::levelStatistics(kBands, perPass, read, &error);
        ASSERT_TRUE(some) << error;
        // Rounded up: 2 bands a pass need 6 reads for 11 bands, 4 need 3, and 100 need just 1.
        EXPECT_EQ(reads, (kBands + perPass - 1) / perPass);
        for (std::size_t b = 0; b < kBands; ++b) {
            // Compared exactly, since a band sees the same values however the passes are cut.
            EXPECT_EQ((*some)[b].percentile, (*all)[b].percentile) << perPass;
            EXPECT_EQ((*some)[b].histogram, (*all)[b].histogram) << perPass;
        }
    }
    // Even for 2^30 minutes a pass takes one band; with none it would never get to the end.
    EXPECT_EQ(hl::bandsPerPass(std::size_t(1) << 30), 1u);
    EXPECT_EQ(hl::bandsPerPass(1440), hl::kStatisticsValuesPerPass / 1440);

    const hl::BandColumnReader failing = [](std::size_t, std::vector<std::vector<float>>&,
                                            std::string* e) {
        *e = "day.nc: Cannot read";
        return false;
    };
    // A reader that fails ends the whole computation, and its message reaches the caller
    // unchanged.
    EXPECT_FALSE(hl::levelStatistics(kBands, 3, failing, &error));
    EXPECT_EQ(error, "day.nc: Cannot read");
}

} // namespace
