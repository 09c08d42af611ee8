// Frame times in nanoseconds: exact at whole rates (rounded half up), at any distance from the
// start and before it, stepped on without drift; the start taken to the microsecond.
#include "recordings/nanosecond_clock.h"

#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSecond = 1'000'000'000;

struct ClockCase {
    double start, rate;
    int64_t frame, expected;
};

std::string clockCaseText(const ClockCase& c) {
    char text[120];
    std::snprintf(text, sizeof text, "frame %lld at %.10g Hz from %.12g s",
                  static_cast<long long>(c.frame), c.rate, c.start);
    return text;
}
void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << clockCaseText(c);
}

class NanosecondClockCases : public ::testing::TestWithParam<ClockCase> {};

TEST_P(NanosecondClockCases, At) {
    const ClockCase& c = GetParam();
    EXPECT_EQ(haru::NanosecondClock(c.start, c.rate).at(c.frame), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NanosecondClockCases,
    ::testing::Values(
        // A start on a hundredth stays on it; a millisecond a frame at 1000 Hz.
        ClockCase{1045226096.78, 1000, 0, 1045226096 * kSecond + 780'000'000},
        ClockCase{1045226096.78, 1000, 1, 1045226096 * kSecond + 781'000'000},
        // Thirds of a second round to the nearest nanosecond, before the start too.
        ClockCase{0, 3, 1, 333'333'333}, ClockCase{0, 3, 2, 666'666'667},
        ClockCase{0, 3, -1, -333'333'333}, ClockCase{0, 3, -2, -666'666'667},
        ClockCase{0, 3, 3, kSecond}, ClockCase{0, 3, -3, -kSecond},
        // Exactly half a nanosecond rounds up, on either side of the start.
        ClockCase{0, 400'000'000, 1, 3}, ClockCase{0, 400'000'000, -1, -2},
        // Ten billion frames on, still exact.
        ClockCase{0, 1000, 10'000'000'000, 10'000'000 * kSecond},
        ClockCase{0, 112, 112'000'000'001, 1'000'000'000 * kSecond + 8'928'571},
        // A rate that is not whole: to the nearest.
        ClockCase{0, 112.5, 1, 8'888'889}, ClockCase{10, 0.5, 3, 16 * kSecond}),
    [](const auto& info) { return fixtures::caseName(clockCaseText(info.param)); });

TEST(NanosecondClock, FillSteppedOnIsAtForEveryFrame) {
    for (const double rate : {7.0, 1000.0, 8000.0, 11025.0, 112.5}) {
        const haru::NanosecondClock clock(1045226096.78, rate);
        constexpr int64_t kFirst = -30'000;
        std::vector<int64_t> times(70'001);
        clock.fill(kFirst, times.size(), times.data());
        for (size_t i = 0; i < times.size(); ++i)
            ASSERT_EQ(times[i], clock.at(kFirst + static_cast<int64_t>(i)))
                << rate << " Hz, frame " << kFirst + static_cast<int64_t>(i);
    }
}

// The first frame at or after a time is the one whose time reaches it and whose predecessor's does
// not, for times on a frame's nanosecond and either side of it, far from the start too.
TEST(NanosecondClock, FirstFrameAtOrAfterATime) {
    for (const double rate : {3.0, 1000.0, 8000.0, 11025.0, 96000.0, 400'000'000.0, 112.5, 0.5})
        for (const double start : {0.0, 1045226096.78}) {
            const haru::NanosecondClock clock(start, rate);
            for (const double seconds : {0.0, 5e8, -7e6}) // from the start, to frames near it
                for (int64_t base = int64_t(seconds * rate), k = base - 40; k <= base + 40; ++k)
                    for (const int64_t nudge : {-1, 0, 1}) {
                        const int64_t t = clock.at(k) + nudge;
                        const int64_t got = clock.firstFrameAtOrAfter(t);
                        ASSERT_GE(clock.at(got), t) << rate << " Hz, frame " << k << nudge;
                        ASSERT_LT(clock.at(got - 1), t) << rate << " Hz, frame " << k << nudge;
                    }
        }
    const haru::NanosecondClock far(0, 1000);
    // The ends of what nanoseconds since 1970 hold, a millisecond a frame.
    EXPECT_EQ(far.firstFrameAtOrAfter(INT64_MAX), 9'223'372'036'855);
    EXPECT_EQ(far.firstFrameAtOrAfter(INT64_MIN), -9'223'372'036'854);
}

} // namespace
