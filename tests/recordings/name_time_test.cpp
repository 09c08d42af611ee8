// Start times in file names: patterns refused with their reason, names read or not, and the
// conventions of --name-time auto with the names two of them read differently.
#include "recordings/name_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Checks name patterns in three stages: texts that parse must refuse, single patterns applied to
// names, and the built-in conventions applied together by readNameTime. A pattern has to parse
// before timeOf can be asked, and a name that does not fit gives an empty time instead of an
// error. The conventions add one more outcome, a conflict text, when two of them read different
// times from one name.
constexpr double kNameTime = 1624192496; // 2021-06-20 12:34:56 UTC

TEST(NameTime, PatternsWithoutATimeAreRefused) {
    struct Case {
        const char* pattern;
        const char* reason; // the end of the text
    };
    // A pattern needs a year and a day, with no field given twice; %Y and %y count as the same
    // field.
    const Case cases[] = {
        {"", "it has no year: give %Y or %y"},
        {"%Y%m%d_%q", "'%q' is not a field; use %Y %y %m %d %j %H %M %S %f %z, %% or *"},
        {"%Y%m%d%", "it ends in a lone %; write %% for a percent sign"},
        {"%Y%m_%H", "it has no day: give %m and %d, or %j"},
        {"%m%d_%H%M%S", "it has no year: give %Y or %y"},
        {"%Y%j%m", "%j gives the day of the year: leave out %m and %d"},
        {"%Y%m%d%Y", "it gives '%Y' twice"},
        {"%Y%m%d%y", "it gives '%y' twice"},
        {"%Y%m%d_%H%M.%f", "%f gives the decimals of %S: give %S"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(haru::NameTimePattern::parse(c.pattern, &error)) << c.pattern;
        // The whole message is compared, with the pattern quoted in front of the reason, so a
        // change of wording in the parser must be made here too.
        EXPECT_EQ(error, std::string("'") + c.pattern + "' is no name-time pattern: " + c.reason);
    }
}

TEST(NameTime, NamesReadAsTheirPatternsSay) {
    struct Case {
        const char* pattern;
        const char* name;
        std::optional<double> time;
    };
    // The pattern has to cover the name from its first character, with folders dropped and the
    // extension optional; only a * skips text. A zone is taken off the clock time: 21:34:56 at
    // +0900 and 11:04:56 at -0130 are both 12:34:56 UTC. Two-digit years turn at 69, which is
    // 1969, while 68 is 2068. Day 366 is read in 2020, a leap year, and refused in 2021.
    const Case cases[] = {
        {"%Y%m%d_%H%M%S", "20210620_123456.WAV", kNameTime},
        {"%Y%m%d_%H%M%S.wav", "20210620_123456.WAV", kNameTime}, // letters in either case
        {"%Y%m%d_%H%M%S", "/cards/A/20210620_123456.wav", kNameTime},
        {"*.%y%m%d%H%M%S", "5353.210620123456.wav", kNameTime},
        {"dep7_%Y%m%dT%H%M%S%z", "DEP7_20210620T123456Z.flac", kNameTime},
        {"*%Y%m%dT%H%M%S%z", "x_20210620T213456+0900.wav", kNameTime},
        {"*%Y%m%dT%H%M%S%z", "x_20210620T213456+09:00.wav", kNameTime},
        {"*%Y%m%dT%H%M%S%z", "x_20210620T110456-0130.wav", kNameTime},
        {"%Y%j%H%M%S", "2021171123456.wav", kNameTime}, // 20 June is day 171
        {"%Y%m%d_%H%M%S_%f", "20210620_123456_25.wav", kNameTime + 0.25},
        {"*_%Y%m%d_%H%M%S", "SM4_A_20210620_123456.wav", kNameTime},
        {"%Y%m%d", "20210620.wav", kNameTime - 45296}, // midnight without a time of day
        {"%y%m%d", "690101.wav", -31536000},
        {"%y%m%d", "680101.wav", 3092601600},
        {"%%%Y%m%d_%H%M%S", "%20210620_123456.wav", kNameTime},
        // No match, or fields that make no time.
        {"%Y%m%d_%H%M%S", "20210620_12345.wav", std::nullopt},
        {"%Y%m%d_%H%M%S", "x20210620_123456.wav", std::nullopt},
        {"%Y%m%d_%H%M%S", "20210230_123456.wav", std::nullopt},
        {"%Y%m%d_%H%M%S", "20210620_243456.wav", std::nullopt},
        {"%Y%m%d_%H%M%S", "20211320_123456.wav", std::nullopt},
        {"%Y%j", "2021366.wav", std::nullopt},
        {"%Y%j", "2020366.wav", 1609372800},
        {"*%Y%m%dT%H%M%S%z", "x_20210620T123456+2400.wav", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto pattern = haru::NameTimePattern::parse(c.pattern, &error);
        // ASSERT, because the pattern is dereferenced on the next line.
        ASSERT_TRUE(pattern) << error;
        EXPECT_EQ(pattern->timeOf(c.name), c.time) << c.pattern << " " << c.name;
    }
}

TEST(NameTime, ConventionsSayWhichReadANameAndRefuseTwoReadings) {
    std::vector<haru::NameTimePattern> conventions;
    for (const std::string& text : haru::nameTimeConventions()) {
        std::string error;
        // Dereferenced at once, so the convention texts must all parse.
        conventions.push_back(*haru::NameTimePattern::parse(text, &error));
    }
    struct Case {
        const char* name;
        std::optional<double> time;
        const char* pattern;
    };
    // The pattern named in the result is the convention that matched, and stays empty when none
    // does.
    const Case cases[] = {
        {"20210620_123456.WAV", kNameTime, "*%Y%m%d_%H%M%S*"},
        {"SM4_20210620_123456.wav", kNameTime, "*%Y%m%d_%H%M%S*"},
        {"5353.210620123456.wav", kNameTime, "*.%y%m%d%H%M%S"},
        {"dep7_20210620T123456Z.flac", kNameTime, "*%Y%m%dT%H%M%S%z*"},
        {"20210620T123456.wav", kNameTime, "*%Y%m%dT%H%M%S"},
        {"2021-06-20_12-34-56.wav", kNameTime, "*%Y-%m-%d_%H-%M-%S*"},
        {"notes.txt", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const haru::NameTimeReading r = haru::readNameTime(conventions, c.name);
        EXPECT_EQ(r.time, c.time) << c.name;
        EXPECT_EQ(r.pattern, c.pattern) << c.name;
        // A name that no convention reads is not a conflict either.
        EXPECT_EQ(r.conflict, "") << c.name;
    }
    // The underscore form finds 20210620_123456 and the dash form finds 20210621-000000 in the
    // same name. Neither is preferred: the time stays empty and the message names both readings
    // with their patterns.
    const haru::NameTimeReading two =
        haru::readNameTime(conventions, "20210620_123456-20210621-000000.wav");
    EXPECT_FALSE(two.time);
    EXPECT_EQ(two.conflict,
              "its name reads as 2021-06-20 12:34:56.00 UTC by *%Y%m%d_%H%M%S* and as "
              "2021-06-21 00:00:00.00 UTC by *%Y%m%d-%H%M%S*; give the pattern "
              "that fits");
}

} // namespace
