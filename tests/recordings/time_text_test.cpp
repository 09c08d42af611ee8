// Time texts as people and programs write them, read to the hundredth and to the nanosecond; and
// the starts of stretches.
#include "recordings/time_text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

// Whole seconds since 1970 and hundredths, as the tool keeps times.
double at(int64_t seconds, int hundredths) {
    return haru::joinHundredths(seconds, hundredths);
}
constexpr int64_t kValentine = 1045226096; // 2003-02-14 12:34:56 UTC
constexpr int64_t kMidnight = 1045180800;  // 2003-02-14 00:00:00 UTC

TEST(TimeText, ReadsIso8601AndSecondsSince1970) {
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        // Extended and basic forms, lower case, a space for the T, blanks around.
        {"2003-02-14T12:34:56.78Z", at(kValentine, 78)},
        {"20030214T123456.78Z", at(kValentine, 78)},
        {"2003-02-14t12:34:56.78z", at(kValentine, 78)},
        {"2003-02-14 12:34:56.78", at(kValentine, 78)},
        {"2003-02-14 12:34:56.78 UTC", at(kValentine, 78)}, // as haru info prints it
        {"  2003-02-14T12:34:56.78Z\n", at(kValentine, 78)},
        {"2003-02-14T12:34:56,78Z", at(kValentine, 78)},
        {"20030214T123456Z", at(kValentine, 0)},
        {"2003-02-14T123456", at(kValentine, 0)},
        // Any number of decimals, rounded half up to the hundredth, the carry into the second.
        {"2003-02-14T12:34:56.780Z", at(kValentine, 78)},
        {"2003-02-14T12:34:56.7Z", at(kValentine, 70)},
        {"2003-02-14T12:34:56.123456Z", at(kValentine, 12)},
        {"2003-02-14T12:34:56.775Z", at(kValentine, 78)},
        {"2003-02-14T12:34:56.77499999Z", at(kValentine, 77)},
        {"2003-02-14T12:34:56.995Z", at(kValentine + 1, 0)},
        {"2003-12-31T23:59:59.999Z", 1072915200},
        // Zones: offsets with and without the colon, hours alone, a blank before them.
        {"2003-02-14T21:34:56.78+09:00", at(kValentine, 78)},
        {"2003-02-14T07:34:56.78-0500", at(kValentine, 78)},
        {"2003-02-14T21:34:56.78+09", at(kValentine, 78)},
        {"2003-02-14 21:34:56.78 +0900", at(kValentine, 78)},
        {"2003-02-14T12:34:56.78+00:00", at(kValentine, 78)},
        {"2003-02-15T00:04:56.78+11:30", at(kValentine, 78)},
        // Minutes without seconds, a date alone.
        {"2003-02-14T12:34Z", at(kValentine - 56, 0)},
        {"2003-02-14 12:34", at(kValentine - 56, 0)},
        {"20030214T1234Z", at(kValentine - 56, 0)},
        {"2003-02-14", double(kMidnight)},
        {"2000-02-29", 951782400},
        {"1969-12-31T23:59:59Z", -1},
        {"0000-01-01T00:00:00Z", -62167219200},
        {"9999-12-31T23:59:59.99Z", at(253402300799, 99)},
        // Seconds since 1970; a run of digits is never a basic date.
        {"1045226096.78", at(kValentine, 78)},
        {"1045226096.780", at(kValentine, 78)},
        {"1045226096.7751", at(kValentine, 78)},
        {"1045226096", at(kValentine, 0)},
        {" 86400 ", 86400},
        {"20030214", 20030214},
        {"-0.5", -0.5},
        {"0", 0},
    };
    for (const Case& c : cases) {
        const auto t = haru::parseTime(c.text);
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(*t, c.expected) << c.text;
    }
}

// The times that select samples keep every decimal, to the nanosecond, rounded half up from the
// rest, in every form; and they read what the hundredths read, no more.
TEST(TimeText, PreciseTimesKeepTheirDecimals) {
    struct Case {
        const char* text;
        int64_t seconds;
        int32_t nanoseconds;
    };
    const Case cases[] = {
        {"2003-02-14T12:34:56.78Z", kValentine, 780000000},
        {"2003-02-14T12:34:56.123456789Z", kValentine, 123456789},
        {"2003-02-14T12:34:56,0005Z", kValentine, 500000},
        {"20030214T123456.0000000015Z", kValentine, 2},
        {"2003-02-14T12:34:56.99999999949Z", kValentine, 999999999},
        {"2003-02-14T12:34:56.9999999995Z", kValentine + 1, 0},
        {"2003-02-14T21:34:56.000001+09:00", kValentine, 1000},
        {"2003-02-14", kMidnight, 0},
        {"1045226096.000000001", kValentine, 1},
        {"-0.25", -1, 750000000},
        {"-1045226096.5", -kValentine - 1, 500000000},
    };
    for (const Case& c : cases) {
        const auto t = haru::parsePreciseTime(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->seconds, c.seconds) << c.text;
        EXPECT_EQ(t->nanoseconds, c.nanoseconds) << c.text;
        EXPECT_TRUE(haru::parseTime(c.text)) << c.text;
    }
    for (const char* refused : {"", "yesterday", "2003-02-30", "10000-01-01", "1e3"})
        EXPECT_FALSE(haru::parsePreciseTime(refused)) << refused;
    EXPECT_EQ((haru::PreciseTime{kValentine, 5}.toNanoseconds()), kValentine * 1000000000 + 5);
    EXPECT_EQ((haru::PreciseTime{-62167219200, 0}.toNanoseconds()), INT64_MIN) << "year 0000";
    EXPECT_EQ((haru::PreciseTime{253402300799, 0}.toNanoseconds()), INT64_MAX) << "year 9999";
    EXPECT_EQ(haru::formatUtcNanoseconds(kValentine * 1000000000 + 780000000),
              "2003-02-14 12:34:56.78 UTC");
    EXPECT_EQ(haru::formatUtcNanoseconds(kValentine * 1000000000 + 500000),
              "2003-02-14 12:34:56.0005 UTC");
    EXPECT_EQ(haru::formatUtcNanoseconds(-1), "1969-12-31 23:59:59.999999999 UTC");
}

TEST(TimeText, RefusesWhatIsNoTimeAndSaysWhichFormsAreRead) {
    const char* refused[] = {
        "",
        "   ",
        "yesterday",
        "2003-02-30",           // no such day
        "2003-13-01",           // no such month
        "2003-02-14T24:00Z",    // hours end at 23
        "2003-02-14T12:60Z",    //
        "2003-02-14T12:34:60Z", // no leap seconds in seconds since 1970
        "2003-02-14T12Z",       // hours alone
        "2003-02-14T12:34:56.Z",
        "2003-02-14T12:34:56.78+9",
        "2003-02-14T12:34:56.78+24:00",
        "2003-02-14T12:34:56.78ZZ",
        "2003-02-14X12:34",
        "2003-0214",
        "03-02-14",
        "1045226096.",
        ".5",
        "+86400",
        "1e9",
        "99999999999999999999",
        "-9223372036854775808",
        "253402300800", // past 9999
        "2003-02-14T12:34:56.78Z garbage",
    };
    for (const char* text : refused)
        EXPECT_FALSE(haru::parseTime(text).has_value()) << text;

    const std::string error = haru::timeTextError("yesterday");
    EXPECT_EQ(error.rfind("'yesterday' is not a time; give ", 0), 0u) << error;
    for (const char* form : {"2003-02-14T12:34:56.78Z", "20030214T123456Z", "+09:00", "2003-02-14 ",
                             "seconds since 1970", "UTC unless a zone"})
        EXPECT_NE(error.find(form), std::string::npos) << form;
    EXPECT_EQ(haru::timeTextError(" ").rfind("an empty text is not a time", 0), 0u);
}

// Every hundredth of a second written as the tool writes it reads back as the same double.
TEST(TimeText, WrittenTimesReadBackExactly) {
    for (const int64_t seconds : {kValentine, int64_t{918995696}, int64_t{0}, int64_t{2147483647},
                                  int64_t{-2}, int64_t{-62167219200}})
        for (int h = 0; h < 100; ++h) {
            const double t = at(seconds, h);
            const auto back = haru::parseTime(haru::formatIsoUtc(t));
            ASSERT_TRUE(back.has_value()) << haru::formatIsoUtc(t);
            const haru::Hundredths a = haru::splitHundredths(t), b = haru::splitHundredths(*back);
            EXPECT_EQ(a.seconds, b.seconds);
            EXPECT_EQ(a.hundredths, b.hundredths);
            EXPECT_EQ(haru::parseTime(haru::formatEpoch(t)), back);
        }
}

TEST(TimeText, ShortestTimesHaveTheDecimalsTheyNeedAndReadBackAsTheSameDouble) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {at(kValentine, 78), "2003-02-14T12:34:56.78Z"},
        {double(kMidnight), "2003-02-14T00:00:00.00Z"},
        {kMidnight + 0.004, "2003-02-14T00:00:00.004Z"},
        {kMidnight + 0.0005, "2003-02-14T00:00:00.0005Z"},
        {-0.5, "1969-12-31T23:59:59.50Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(haru::formatIsoUtcShortest(c.seconds), c.text);
    // Any double of the years a recording can have been made in, to the last bit.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> span(1e8, 4e9);
    for (int i = 0; i < 20000; ++i) {
        const double t = (i % 2 ? 1 : -1) * span(random);
        const std::string text = haru::formatIsoUtcShortest(t);
        const auto back = haru::parsePreciseTime(text);
        ASSERT_TRUE(back) << text;
        ASSERT_EQ(back->toSeconds(), t) << text;
    }
}

TEST(TimeText, StretchStartsAreOffsetsNumbersOrTimes) {
    using Kind = haru::StretchStart::Kind;
    struct Case {
        const char* text;
        bool valid;
        Kind kind = Kind::Offset;
        double seconds = 0;
    };
    const Case cases[] = {
        {"+2.5", true, Kind::Offset, 2.5},
        {"+0", true, Kind::Offset, 0},
        {"+.5", true, Kind::Offset, 0.5},
        {"2.5", true, Kind::Number, 2.5},
        {"1e300", true, Kind::Number, 1e300},
        {"-1", true, Kind::Number, -1},
        {"1045226096.78", true, Kind::Number, 1045226096.78}, // a number, never read as a time
        {"2003-02-14T12:34:56.78Z", true, Kind::Time, at(kValentine, 78)},
        {"20030214T123456.78Z", true, Kind::Time, at(kValentine, 78)},
        {"2003-02-14 21:34:56.78+09:00", true, Kind::Time, at(kValentine, 78)},
        {"2003-02-14", true, Kind::Time, double(kMidnight)},
        {"", false},
        {"+", false},
        {"+-5", false},
        {"++5", false},
        {"+2003-02-14", false},
        {"soon", false},
        {"inf", false},
        {"nan", false},
        {"5s", false},
    };
    for (const Case& c : cases) {
        const auto start = haru::parseStretchStart(c.text);
        ASSERT_EQ(start.has_value(), c.valid) << c.text;
        if (!start) continue;
        EXPECT_EQ(start->kind, c.kind) << c.text;
        EXPECT_EQ(start->seconds, c.seconds) << c.text;
    }
}

} // namespace
