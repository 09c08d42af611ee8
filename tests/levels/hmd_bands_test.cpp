// Hybrid millidecade bands: centres and edges for common rates, and how bins share into them.
#include "analysis/hmd_bands.h"

#include "reference.h"

#include <cmath>
#include <gtest/gtest.h>

namespace hl = haru;

namespace {

struct Edges {
    double centre, lower, upper;
};

// Expected values worked out by hand: the millidecade band k spans 10^(k/1000) .. 10^((k+1)/1000)
// Hz around 10^((k+0.5)/1000); the 434 Hz band ends where band 2638 begins, 10^2.638 = 434.51 Hz.
struct BandsCase {
    int rate;
    std::size_t count;
    Edges last1Hz;    // the last 1-Hz band
    Edges firstMilli; // the first millidecade band, when there is one
    Edges last;       // the last band, clipped at the Nyquist frequency
};

TEST(HmdBands, BandsTileTheSpectrumFromZeroToNyquist) {
    const double k2638 = std::pow(10.0, 2.638), k2638half = std::pow(10.0, 2.6385),
                 k2639 = std::pow(10.0, 2.639);
    const BandsCase cases[] = {
        // 1-Hz bands 0..50, the last one clipped to 49.5 .. 50.
        {100, 51, {50, 49.5, 50}, {}, {50, 49.5, 50}},
        // 435 1-Hz bands, then k = 2638 .. 2999; the last ends at 10^3 = Nyquist exactly.
        {2000,
         435 + 362,
         {434, 433.5, k2638},
         {k2638half, k2638, k2639},
         {std::pow(10.0, 2.9995), std::pow(10.0, 2.999), 1000}},
        // k up to 3602 (10^3.602 = 3999.4 < 4000), its centre 10^3.6025 = 4004.1 clipped to 4000.
        {8000,
         435 + 965,
         {434, 433.5, k2638},
         {k2638half, k2638, k2639},
         {4000, std::pow(10.0, 3.602), 4000}},
        // k up to 4343 (10^4.343 = 22029.6 < 22050), its centre 22054.6 clipped.
        {44100,
         435 + 1706,
         {434, 433.5, k2638},
         {k2638half, k2638, k2639},
         {22050, std::pow(10.0, 4.343), 22050}},
        // k up to 4380 (10^4.38 = 23988.3 < 24000), its centre 24015.9 clipped.
        {48000,
         435 + 1743,
         {434, 433.5, k2638},
         {k2638half, k2638, k2639},
         {24000, std::pow(10.0, 4.38), 24000}},
    };
    for (const BandsCase& c : cases) {
        const hl::HmdBands hmd(c.rate);
        const hl::FrequencyBands& b = hmd.bands();
        ASSERT_EQ(b.size(), c.count) << c.rate;
        EXPECT_EQ(b.centre[0], 0) << c.rate;
        EXPECT_EQ(b.lower[0], 0) << c.rate;
        EXPECT_EQ(b.upper[0], 0.5) << c.rate;
        const std::size_t last1Hz = std::min<std::size_t>(434, c.count - 1);
        EXPECT_EQ(b.centre[last1Hz], c.last1Hz.centre) << c.rate;
        EXPECT_EQ(b.lower[last1Hz], c.last1Hz.lower) << c.rate;
        EXPECT_NEAR(b.upper[last1Hz], c.last1Hz.upper, 1e-9) << c.rate;
        if (c.count > 435) {
            EXPECT_NEAR(b.centre[435], c.firstMilli.centre, 1e-9) << c.rate;
            EXPECT_NEAR(b.centre[435], 435.0, 0.02) << c.rate;
            EXPECT_NEAR(b.lower[435], c.firstMilli.lower, 1e-9) << c.rate;
            EXPECT_NEAR(b.upper[435], c.firstMilli.upper, 1e-9) << c.rate;
        }
        EXPECT_NEAR(b.centre.back(), c.last.centre, 1e-9) << c.rate;
        EXPECT_NEAR(b.lower.back(), c.last.lower, 1e-9) << c.rate;
        EXPECT_EQ(b.upper.back(), c.last.upper) << c.rate;
        // No strip between bands belongs to none, none to two; every centre inside its band and
        // none above the Nyquist frequency.
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(b.upper[i - 1], b.lower[i]) << c.rate << " Hz, band " << i;
            }
            EXPECT_LE(b.lower[i], b.centre[i]) << c.rate << " Hz, band " << i;
            EXPECT_LE(b.centre[i], b.upper[i]) << c.rate << " Hz, band " << i;
        }
        EXPECT_LE(b.centre.back(), c.rate / 2.0) << c.rate;
        // The widths add up to the spectrum, so a white density keeps its total power.
        double width = 0;
        for (std::size_t i = 0; i < b.size(); ++i)
            width += b.upper[i] - b.lower[i];
        EXPECT_NEAR(width, c.rate / 2.0, 1e-9 * c.rate) << c.rate;
    }
}

TEST(HmdBands, BandMeansFollowTheBinsTheyOverlap) {
    // Rates around the edge cases: odd rates, Nyquist just above and below 434.5 Hz.
    for (const int rate : {1, 2, 101, 112, 868, 869, 870, 871, 2000, 8001, 48000}) {
        const hl::HmdBands hmd(rate);
        const std::vector<reference::Band> expected = reference::bands(rate);
        ASSERT_EQ(hmd.size(), expected.size()) << rate;
        ASSERT_EQ(hmd.bins(), rate / 2 + 1) << rate;
        // A density that differs in every bin.
        std::vector<double> psd(std::size_t(hmd.bins()));
        for (std::size_t k = 0; k < psd.size(); ++k)
            psd[k] = 1 + std::fmod(double(k) * 0.618, 1.0) + 1e-3 * double(k);
        std::vector<double> mean(hmd.size());
        hmd.average(psd.data(), mean.data());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(hmd.bands().lower[i], expected[i].lower) << rate;
            EXPECT_EQ(hmd.bands().upper[i], expected[i].upper) << rate;
            EXPECT_NEAR(mean[i], reference::bandMean(psd, rate, expected[i]), 1e-12 * mean[i])
                << rate << " Hz, band " << i;
        }
        // The 1-Hz bands are their bins (but the 434 Hz band, which reaches 0.01 Hz further).
        for (std::size_t i = 0; i < expected.size() && i < 434; ++i)
            EXPECT_EQ(mean[i], psd[i]) << rate << " Hz, band " << i;
    }
}

} // namespace
