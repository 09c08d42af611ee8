// Sample times as a column of text: the decimals each rate needs, exact times from a start on the
// hundredth, frames before the start and before 1970.
#include "recordings/sample_clock.h"
#include "recordings/time_text.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kDayStart = 1045180800; // 2003-02-14 00:00:00 UTC

TEST(SampleClock, DecimalsShowEverySampleExactlyOrApart) {
    const struct {
        double rate;
        int decimals;
    } cases[] = {
        {1, 2},     {50, 2},    {100, 2},   {200, 3},   {1000, 3}, {2000, 4},
        {4000, 5},  {8000, 6},  {16000, 5}, {48000, 5}, {3, 2},    {11025, 5},
        {44100, 5}, {65535, 5}, {0.5, 2},   {128, 3},   {3e6, 6},  {1e6, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(haru::SampleClock::decimalsFor(c.rate), c.decimals) << c.rate;
}

TEST(SampleClock, TimesCountOnFromTheStart) {
    const struct {
        double start;
        double rate;
        int64_t frame;
        const char* text;
    } cases[] = {
        {haru::joinHundredths(kDayStart, 37), 1000, 0, "1045180800.370"},
        {haru::joinHundredths(kDayStart, 37), 1000, 1234567, "1045182034.937"},
        // A month of frames at 8000 Hz: still exact to the microsecond.
        {haru::joinHundredths(kDayStart, 99), 8000, 20'736'000'001, "1047772800.990125"},
        {haru::joinHundredths(kDayStart, 20), 2000, 30007, "1045180815.2035"},
        {double(kDayStart), 100, 7, "1045180800.07"},
        // Rates without an exact decimal period: rounded half up in the last decimal.
        {double(kDayStart), 11025, 1, "1045180800.00009"},
        {double(kDayStart), 11025, 3, "1045180800.00027"},
        {double(kDayStart), 3, 2, "1045180800.67"},
        {double(kDayStart), 44100, 44099, "1045180800.99998"},
        // Frames before the start (a gap counted back from the run after it).
        {double(kDayStart), 1000, -1, "1045180799.999"},
        {haru::joinHundredths(kDayStart, 50), 1000, -6500, "1045180794.000"},
        // Before 1970 the sign stands in front of the whole magnitude.
        {-1.0, 4, 2, "-0.50"},
        {0.0, 1000, -1500, "-1.500"},
        // A start off the hundredth is taken as it is.
        {kDayStart + 0.125, 1000, 1, "1045180800.126"},
    };
    for (const auto& c : cases) {
        std::string text = "x";
        haru::SampleClock(c.start, c.rate).append(c.frame, &text);
        EXPECT_EQ(text, std::string("x") + c.text) << c.rate << " Hz, frame " << c.frame;
    }
}

// Frames one after another are counted on rather than divided out: the same times either way,
// across whole seconds and back to frames out of order.
TEST(SampleClock, ConsecutiveFramesGiveTheTimesOfFramesOnTheirOwn) {
    for (double rate : {3.0, 1000.0, 8000.0, 11025.0, 44100.0}) {
        haru::SampleClock counting(haru::joinHundredths(kDayStart, 99), rate);
        for (int64_t frame : {int64_t{-50}, int64_t{0}, int64_t{123456789}})
            for (int64_t f = frame; f < frame + 3 * static_cast<int64_t>(rate); ++f) {
                std::string counted, alone;
                counting.append(f, &counted);
                haru::SampleClock(haru::joinHundredths(kDayStart, 99), rate).append(f, &alone);
                ASSERT_EQ(counted, alone) << rate << " Hz, frame " << f;
            }
    }
}

} // namespace
