// Time ticks from seconds to years, and ticks on logarithmic axes.
#include "pictures/axis_ticks.h"
#include "recordings/time_text.h"

#include <gtest/gtest.h>

namespace hs = haru;

namespace {

// Label width as the pictures use it: 12 px type.
constexpr double kCharWidth = 0.62 * 12, kGap = 3.2 * 12;

// The labels of the ticks that have one, joined by spaces, each followed by "/" and its second
// line.
std::string labels(const std::vector<hs::Tick>& ticks, bool secondLines = false) {
    // A tick without a second line still gets its "/", so "21:00/" in an expected text also
    // asserts that nothing stands under that label. Ticks without a label leave no trace here.
    std::string texts;
    for (const hs::Tick& t : ticks)
        if (!t.label.empty())
            texts += (texts.empty() ? "" : " ") + t.label + (secondLines ? "/" + t.secondLine : "");
    return texts;
}

double at(int year, unsigned month, unsigned day, double seconds = 0) {
    return double(hs::daysToEpochSeconds(year, month, day)) + seconds;
}

TEST(TimeTicks, StepsOfTheClockAndTheCalendarFitTheSpan) {
    struct Case {
        const char* name;
        double days, length;
        const char* expected;
    };
    // The start at 18:00 keeps the window off a midnight: half a day runs to 06:00 and crosses
    // into the 15th, which must bring a second date, while longer steps have to begin at the next
    // round time.
    const double start = at(2003, 2, 14, 18 * 3600);
    const Case cases[] = {
        {"hours, the date under the first and at midnight", 0.5, 600,
         "18:00/2003-02-14 21:00/ 00:00/2003-02-15 03:00/ 06:00/"},
        {"half days", 2, 500, "00:00/2003-02-15 12:00/ 00:00/2003-02-16 12:00/"},
        {"days", 20, 1000, "2003-02-17/ 2003-02-22/ 2003-02-27/ 2003-03-04/"},
        {"months at their first day", 200, 1000,
         "2003-03/ 2003-04/ 2003-05/ 2003-06/ 2003-07/ 2003-08/ 2003-09/"},
        {"two months", 600, 1000,
         "2003-03/ 2003-05/ 2003-07/ 2003-09/ 2003-11/ 2004-01/ 2004-03/ 2004-05/ 2004-07/ "
         "2004-09/"},
        {"quarters", 900, 1000,
         "2003-04/ 2003-07/ 2003-10/ 2004-01/ 2004-04/ 2004-07/ 2004-10/ 2005-01/ 2005-04/ "
         "2005-07/"},
        {"years", 3000, 1000, "2004/ 2005/ 2006/ 2007/ 2008/ 2009/ 2010/ 2011/"},
        {"every second year", 6000, 600, "2004/ 2006/ 2008/ 2010/ 2012/ 2014/ 2016/ 2018/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double duration = c.days * 86400;
        // The 20-day case expects days 12100, 12105, 12110 and 12115 counted from 1970, so
        // five-day steps sit on round day numbers and not on the window's start.
        const auto ticks = hs::timeTicks(start, duration, c.length, kCharWidth, kGap);
        EXPECT_EQ(labels(ticks, true), c.expected);
        for (const hs::Tick& t : ticks) {
            // Ticks without a label are held to the window as well, which the comparison of texts
            // could not show.
            EXPECT_GE(t.value, start);
            EXPECT_LE(t.value, start + duration);
        }
    }
    // Ticks of months fall on the first at midnight.
    const auto months = hs::timeTicks(start, 200 * 86400, 1000, kCharWidth, kGap);
    // The labels name only year and month, so the day is checked by value. The window ends on 2
    // September at 18:00, just late enough to take in the last tick.
    EXPECT_EQ(months.front().value, at(2003, 3, 1));
    EXPECT_EQ(months.back().value, at(2003, 9, 1));
}

TEST(LogTicks, OneTwoFiveWhereTheyFitElsePowersOfTenElseLinearSteps) {
    struct Case {
        const char* name;
        double low, high, length;
        const char* expected;
    };
    // Three decades over 400 give 133 each, and 1 to 2 takes 0.301 of that, 40, which is above the
    // 28.8 passed below. Five decades over 200 leave 12 for the same step, so only powers of ten
    // remain; six over 90 put powers 15 apart, so every second one is kept.
    const Case cases[] = {
        {"one, two, five", 1, 1000, 400, "1 2 5 10 20 50 100 200 500 1k"},
        {"powers of ten", 0.1, 10000, 200, "0.1 1 10 100 1k 10k"},
        {"every second power", 0.01, 10000, 90, "0.01 1 100 10k"},
        {"thousands as k", 100, 20000, 300, "100 200 500 1k 2k 5k 10k 20k"},
        {"less than a decade", 300, 800, 300, "300 400 500 600 700 800"},
        {"less than a decade, in thousands", 1200, 3000, 300, "1.5k 2k 2.5k 3k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ticks = hs::logTicks(c.low, c.high, c.length, 28.8);
        EXPECT_EQ(labels(ticks), c.expected);
        for (const hs::Tick& t : ticks) {
            // The tolerance is relative because the ranges run from 0.01 to 20000; a tick on an
            // end, such as 1000, may be off by rounding.
            EXPECT_GE(t.value, c.low * (1 - 1e-12));
            EXPECT_LE(t.value, c.high * (1 + 1e-12));
        }
    }
    // Zero has no logarithm, so such a range yields no ticks.
    EXPECT_TRUE(hs::logTicks(0, 10, 100, 28.8).empty());
}

} // namespace
