// Resolutions, transform sizes and where the averages of a run begin and end.
#include "analysis/ltsa/averages.h"
#include "analysis/ltsa/blocks.h"
#include "analysis/ltsa/geometry.h"

#include <gtest/gtest.h>

namespace hs = haru;

namespace {

TEST(LtsaGeometry, ResolutionGivesAWholeTransformOrATextSayingWhatToChoose) {
    struct Case {
        double rate;
        std::optional<double> resolution;
        double average;
        int fft;              // expected, or 0 for a refusal
        const char* expected; // part of the refusal's text
    };
    const Case cases[] = {
        {2000, {}, 5, 2000, ""},
        {9999, {}, 5, 9999, ""},
        {10000, {}, 5, 1000, ""}, // 10 Hz
        {48000, {}, 5, 1000, ""}, // 48 Hz
        {64000, {}, 5, 1000, ""}, // 64 Hz
        {44100, {}, 5, 980, ""},  // 44 Hz does not divide 44100; 45 Hz is the nearest that does
        {22050, {}, 5, 1050, ""}, // 21 Hz
        {2000, 0.5, 5, 4000, ""},
        {2000, 0.25, 4, 8000, ""}, // an average of exactly one transform
        {2000, 3, 5, 0,
         "not a whole number; choose a resolution that divides the rate, such as 2 Hz"},
        {44100, 44, 5, 0, "such as 45 Hz"},
        {10,
         {},
         5,
         0,
         "The default resolution of 1 Hz at a rate of 10 Hz gives transforms of 10 "
         "samples, fewer than 16; choose a resolution of at most 0.625 Hz."},
        {2000, 0.001, 5000, 0, "more than 1048576; choose a resolution of at least"},
        {2000, 0.1, 5, 0, "An average of 5 s is shorter than one transform of 10 s"},
        {2000, -1, 5, 0, "The resolution of -1 Hz is not a positive number of hertz."},
        {2000, {}, 0, 0, "The average of 0 s is not a positive number of seconds."},
        {0, {}, 5, 0, "The sample rate 0 is not a positive number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.resolution.value_or(-99));
        hs::LtsaSettings settings;
        settings.resolution = c.resolution;
        settings.average = c.average;
        hs::LtsaGeometry geometry;
        std::string error;
        const bool ok = hs::ltsaGeometry(settings, c.rate, &geometry, &error);
        EXPECT_EQ(ok, c.fft != 0) << error;
        if (ok) {
            EXPECT_EQ(geometry.fft, c.fft);
            EXPECT_EQ(geometry.averageFrames, c.average * c.rate);
        } else {
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        }
    }
}

TEST(LtsaGeometry, AveragesAreCutFromTheRunStartAndAShortLastOneKeptFromHalfAnAverage) {
    struct Case {
        const char* name;
        double rate, average;
        uint64_t runFrames;
        std::vector<uint64_t> starts, lengths; // of the kept averages
    };
    const Case cases[] = {
        // 1 Hz bins: transforms of 100 frames, averages of 250.
        {"whole averages", 100, 2.5, 750, {0, 250, 500}, {250, 250, 250}},
        {"last one under half dropped", 100, 2.5, 620, {0, 250}, {250, 250}},
        {"last one of half kept", 100, 2.5, 625, {0, 250, 500}, {250, 250, 125}},
        {"run shorter than half an average", 100, 2.5, 120, {}, {}},
        // Half an average is 50 frames, but a kept one needs a whole transform of 100.
        {"half an average is less than a transform", 100, 1, 150, {0}, {100}},
        // 252.5 frames an average: each starts at the first frame at or after k × 252.5.
        {"averages of a fractional number of frames",
         101,
         2.5,
         1010,
         {0, 253, 505, 758},
         {253, 252, 253, 252}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hs::LtsaSettings settings;
        settings.average = c.average;
        hs::LtsaGeometry g;
        std::string error;
        ASSERT_TRUE(hs::ltsaGeometry(settings, c.rate, &g, &error)) << error;
        hs::ChannelRun run;
        run.sampleRate = c.rate;
        run.frames = c.runFrames;
        run.members = {{"only", "", {}, 0, c.runFrames}};
        const hs::MemberSpan span = hs::memberSpan(g, run, 0);
        std::vector<uint64_t> starts, lengths;
        for (uint64_t k = span.firstAverage; k < span.endAverage; ++k) {
            starts.push_back(g.averageStart(k));
            lengths.push_back(g.averageLength(k, run.frames));
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(lengths, c.lengths);
    }
}

TEST(LtsaGeometry, AnAverageBelongsToTheMemberItStartsInAndDependsOnTheMembersItReadsInto) {
    // Averages of 250 frames over members of 300, 100, 100 and 260 frames (760 in all).
    hs::LtsaSettings settings;
    settings.average = 2.5;
    hs::LtsaGeometry g;
    std::string error;
    ASSERT_TRUE(hs::ltsaGeometry(settings, 100, &g, &error)) << error;
    hs::ChannelRun run;
    run.sampleRate = 100;
    run.frames = 760;
    run.members = {{"a", "", {}, 0, 300},
                   {"b", "", {}, 300, 100},
                   {"c", "", {}, 400, 100},
                   {"d", "", {}, 500, 260}};
    struct Expected {
        uint64_t firstAverage, endAverage, readFrom, readTo, dependsTo;
        bool dependsOnRunEnd;
        std::size_t lastMember;
    };
    const Expected expected[] = {
        {0, 2, 0, 500, 500, false, 2},   // [0,250) and [250,500): the second reads b and c
        {2, 2, 300, 300, 400, false, 1}, // no average starts in b
        {2, 2, 400, 400, 500, false, 2}, // nor in c
        // [500,750) is whole; [750,760) is cut short by the run's end and dropped.
        {2, 3, 500, 750, 760, true, 3},
    };
    for (std::size_t m = 0; m < run.members.size(); ++m) {
        SCOPED_TRACE(run.members[m].name);
        const hs::MemberSpan s = hs::memberSpan(g, run, m);
        const Expected& e = expected[m];
        EXPECT_EQ(s.firstAverage, e.firstAverage);
        EXPECT_EQ(s.endAverage, e.endAverage);
        EXPECT_EQ(s.readFrom, e.readFrom);
        EXPECT_EQ(s.readTo, e.readTo);
        EXPECT_EQ(s.dependsTo, e.dependsTo);
        EXPECT_EQ(s.dependsOnRunEnd, e.dependsOnRunEnd);
        EXPECT_EQ(s.lastMember, e.lastMember);
    }
}

TEST(LtsaGeometry, APictureDrawsTheCoarsestLevelWhoseBlocksFitAQuarterColumn) {
    struct Case {
        double average, columnSeconds;
        int level;
    };
    const Case cases[] = {
        {5, 1, 0},                     // columns shorter than an average
        {5, 159, 0},                   // blocks of 8 (40 s) take 160 s of a column
        {5, 160, 1},     {5, 2592, 2}, // 30 days over 1000 columns: blocks of 64 (320 s)
        {5, 31536, 3},                 // a year over 1000 columns: blocks of 512
        {5, 1e9, 5},                   // never beyond the last level
        {600, 86400, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hs::ltsaLevelFor(c.average, c.columnSeconds), c.level)
            << c.average << " s, columns of " << c.columnSeconds << " s";
    EXPECT_EQ(hs::ltsaBlocks(17280, 2), 270u);
    EXPECT_EQ(hs::ltsaBlocks(17281, 2), 271u);
}

} // namespace
