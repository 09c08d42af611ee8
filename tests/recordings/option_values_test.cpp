// The values of the command lines' options as the library reads them for the haru tool and the
// Python command line alike: numbers by their rules, and the window of --from and --to.
#include "base/option_values.h"
#include "recordings/option_times.h"
#include "recordings/time_text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Checks how option texts become values: single numbers through NumberRule, then the pair of times
// through windowTimes. In both tables a row either gives a value or an exact error text, never
// both, and the loops check the two sides together. Errors are compared word for word, since they
// are what the user of a command line reads. The number rules are plain aggregates, so the order
// of their fields matters in the rows below.
constexpr double kAny = std::numeric_limits<double>::infinity();

TEST(NumberRules, RefuseWithTheRangeAndReadWhatTheyTake) {
    const haru::NumberRule jobs{true, 1, 1024};
    const haru::NumberRule count{true, 1};
    // The last field leaves the lower end itself out, so 0 is refused here, while the sensitivity
    // rule takes its own lower end of -300.
    const haru::NumberRule positive{false, 0, kAny, true};
    const haru::NumberRule sensitivity{false, -300, 0};
    // With its defaults a rule has no bounds, but the text must still be a number.
    const haru::NumberRule any{};
    struct Case {
        haru::NumberRule rule;
        const char* text;
        const char* problem; // nullptr: taken
        double value;
    };
    // A whole number is digits only, so a sign, a point or a blank is refused although the value
    // would fit. 18446744073709551617 would wrap to 1, which is in range. Without an upper bound
    // the value stops at the largest 64-bit number instead.
    const Case cases[] = {
        {jobs, "1", nullptr, 1},
        {jobs, "1024", nullptr, 1024},
        {jobs, "0007", nullptr, 7},
        {jobs, "0", "'0' is not a whole number from 1 to 1024", 0},
        {jobs, "1025", "'1025' is not a whole number from 1 to 1024", 0},
        // Beyond 64 bits is still too many, not a number that wraps round into the range.
        {jobs, "18446744073709551617",
         "'18446744073709551617' is not a whole number from 1 to 1024", 0},
        {jobs, "+2", "'+2' is not a whole number from 1 to 1024", 0},
        {jobs, "2.0", "'2.0' is not a whole number from 1 to 1024", 0},
        {jobs, " 2", "' 2' is not a whole number from 1 to 1024", 0},
        {jobs, "", "'' is not a whole number from 1 to 1024", 0},
        {count, "0", "'0' is not a whole number of 1 or more", 0},
        {count, "99999999999999999999", nullptr, 18446744073709551615.0},
        {positive, "1e-300", nullptr, 1e-300},
        {positive, "0", "'0' is not a number above 0", 0},
        {positive, "-0", "'-0' is not a number above 0", 0},
        {positive, "inf", "'inf' is not a number above 0", 0},
        {positive, "nan", "'nan' is not a number above 0", 0},
        {positive, "1e999", "'1e999' is not a number above 0", 0},
        {positive, "0x10", "'0x10' is not a number above 0", 0},
        {positive, "1,5", "'1,5' is not a number above 0", 0},
        {sensitivity, "-300", nullptr, -300},
        {sensitivity, "-0.5", nullptr, -0.5},
        {sensitivity, "0.0001", "'0.0001' is not a number from -300 to 0", 0},
        {any, "-1e6", nullptr, -1e6},
        {any, "x1", "'x1' is not a number", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto problem = c.rule.problem(c.text);
        const auto value = c.rule.value(c.text);
        if (c.problem == nullptr) {
            // The streamed dereference runs only when the check fails, and then there is a problem
            // to show.
            EXPECT_FALSE(problem) << *problem;
            ASSERT_TRUE(value);
            EXPECT_EQ(*value, c.value);
        } else {
            EXPECT_EQ(problem.value_or("taken"), c.problem);
            EXPECT_FALSE(value);
        }
    }
}

TEST(WindowTimes, ReadBothEndsAndRefuseWithTheOptionsName) {
    // Midnight UTC; 86400 seconds later is 1045267200, the number one row gives as text.
    constexpr double kFourteenth = 1045180800; // 2003-02-14T00:00Z
    constexpr double kFifteenth = kFourteenth + 86400;
    using Text = std::optional<std::string>;
    struct Case {
        Text from, to;
        // When true, from must lie strictly before to.
        bool ordered;
        std::optional<double> wantFrom, wantTo;
        std::string error; // empty: read
    };
    // Ends are compared as instants, not as texts: 09:00 at +09:00 on the 15th is midnight UTC of
    // the 15th, so that window is empty and refused. An unreadable end is refused whether or not
    // the order matters, and the error names its option.
    const Case cases[] = {
        {{}, {}, true, {}, {}, ""},
        {"2003-02-14", {}, true, kFourteenth, {}, ""},
        {{}, "2003-02-15T09:00+09:00", true, {}, kFifteenth, ""},
        {"2003-02-14", "1045267200", true, kFourteenth, kFifteenth, ""},
        // Every decimal is kept: the window's ends select samples.
        {"1045180800.0005", "2003-02-14T00:00:00.0015Z", true, kFourteenth + 0.0005,
         kFourteenth + 0.0015, ""},
        // A window may end before it begins where the command itself says what that means.
        {"2003-02-15", "2003-02-14", false, kFifteenth, kFourteenth, ""},
        {"2003-02-15",
         "2003-02-14",
         true,
         {},
         {},
         "--from 2003-02-15 is not before --to 2003-02-14"},
        {"2003-02-15T09:00+09:00",
         "2003-02-15",
         true,
         {},
         {},
         "--from 2003-02-15T09:00+09:00 is not before --to 2003-02-15"},
        {"noon", "2003-02-14", true, {}, {}, "--from: " + haru::timeTextError("noon")},
        {"2003-02-14", "noon", false, {}, {}, "--to: " + haru::timeTextError("noon")},
        // Given empty is given: no time, never an end left out.
        {"", {}, true, {}, {}, "--from: " + haru::timeTextError("")},
        {{}, "", true, {}, {}, "--to: " + haru::timeTextError("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.value_or("-") + " " + c.to.value_or("-"));
        std::string error;
        const auto window = haru::windowTimes(c.from, c.to, c.ordered, &error);
        // A refused window has no ends to look at, so the row stops after its error text.
        if (!c.error.empty()) {
            EXPECT_FALSE(window);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(window) << error;
        // Keeps an end that was left out apart from a time of 0, which a plain number could not
        // do.
        const auto seconds = [](const std::optional<haru::PreciseTime>& t) {
            return t ? std::optional<double>(t->toSeconds()) : std::nullopt;
        };
        EXPECT_EQ(seconds(window->from), c.wantFrom);
        EXPECT_EQ(seconds(window->to), c.wantTo);
    }
}

} // namespace
