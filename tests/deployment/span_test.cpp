// Spans of the generated deployment: which frames of which files, what fills the gaps, what is
// refused; the values read compared with the generator's.
#include "deployment/scan.h"
#include "deployment/span_blocks.h"
#include "generator.h"
#include "recordings/nanosecond_clock.h"
#include "support/case_names.h"
#include "support/fixtures.h"
#include "views/span_spectrogram.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace deploymenttest;
using haru::GapPolicy;
using haru::SpanProblem;

// Plans spans over a generated deployment, reads them back and compares the result sample by
// sample with what the generator computes for the same recording, frame and channel. A row of the
// table gives a request and either the pieces it should yield or the refusal expected. The request
// goes through planSpan, whose plan is checked for its length, start time, notes, gaps and place
// on the run's sample grid before SpanBlocks reads it. Two further tests read a plan cut down to
// one segment, and a file altered between planning and reading. Plans refer to members of the
// deployment they were made from, so both must be passed together.
constexpr int kFill = -1;

// Nanoseconds since 1970 of a time after kT0.
int64_t at(double seconds) {
    // The sum is a double, which near 1e9 moves in steps of about 0.12 microseconds: far finer
    // than the 500 microseconds between samples at 2000 Hz, so a time meant for a sample does not
    // slip to its neighbour.
    return haru::nanosecondsOf(kT0 + seconds);
}

// `count` frames of a generated recording from `first`, or `count` fill frames.
struct Expected {
    // Not an index into members(): the two agree up to 4, but DEPLOY.007 is recording 6 and member
    // 5.
    int recording; // its index in standardDeployment(), or kFill
    // For fill, first is not used and count alone matters.
    uint64_t first, count;
};

struct SpanCase {
    const char* what;
    // The frame at the end time is left out: at 1000 Hz, 5.0005 to 5.0025 takes frames 5001 and
    // 5002, since 5003 lies after the end.
    double from, to; // after kT0
    // From 25 to 40 s the policy decides what becomes of the 6.50 s gap: Fail refuses the span,
    // Fill puts 6500 frames there, and Join sets the two recordings side by side.
    GapPolicy gaps;
    // Counted from 0, with order and repeats kept; an empty list asks for both channels. The
    // refusal text counts from 1, so asking for 2 is answered with "channel 3".
    std::vector<unsigned> channels;
    // From 45 to 50 s, DEPLOY.004 (from 36.50 s) gives frames 8500 to 9999, up to 46.50 s.
    // DEPLOY.005 began at 46.20 s, so its first 300 frames are left out and 3500 follow from frame
    // 300.
    std::vector<Expected> pieces;
    // May differ from the time asked for: a request from -100 s under Fail starts at 0, while one
    // from -0.5 s under Fill keeps its start.
    double start = 0; // the first frame's time after kT0
    std::optional<SpanProblem> problem = std::nullopt;
    const char* text = ""; // in the refusal, or in a note
};

void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.what;
}

// The deployment comes from the base and is shared by the tests, so they must not change it.
// GetParam() has a value in TEST_P alone; the TEST_F on this fixture must not call it.
class SpanTest : public StandardDeploymentTest<SpanCase> {};

// Reads the whole plan in small blocks, channel blocks of each read joined per channel.
std::vector<std::vector<float>> readAll(const haru::Deployment& d, const haru::SpanPlan& plan) {
    // Chosen not to line up with the pieces: full reads would put the seventh block at frames 4662
    // to 5438, across a file boundary at 5000.
    constexpr unsigned long kBlock = 777;
    // No fill value is passed, so the zeros expected in gaps test the default.
    haru::SpanBlocks blocks(d, plan);
    const unsigned channels = blocks.shape().channels;
    std::vector<std::vector<float>> out(channels);
    // Channel c begins at c * kBlock even when a read returns fewer frames; the third argument of
    // read gives that stride.
    std::vector<float> buffer(kBlock * channels);
    for (;;) {
        // Reset before each read, so that a failure that leaves it untouched ends the loop instead
        // of repeating the last block.
        unsigned long got = 0;
        std::string error;
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(blocks.read(kBlock, buffer.data(), kBlock, &got, &error)) << error;
        if (got == 0) break;
        for (unsigned c = 0; c < channels; ++c)
            out[c].insert(out[c].end(), buffer.begin() + c * kBlock,
                          buffer.begin() + c * kBlock + static_cast<long>(got));
    }
    return out;
}

// Builds the expected samples from the row's pieces, then checks the plan against them before
// reading, so that a wrong plan shows apart from a wrong read.
TEST_P(SpanTest, FramesAndValues) {
    const SpanCase& c = GetParam();
    haru::SpanRequest request{at(c.from), at(c.to), c.gaps, c.channels};
    std::string error;
    SpanProblem problem{};
    const std::optional<haru::SpanPlan> plan =
        haru::planSpan(*deployment, request, &error, &problem);
    // A refused row ends here; its pieces and start are not compared.
    if (c.problem) {
        ASSERT_FALSE(plan) << c.what;
        EXPECT_EQ(problem, *c.problem);
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(plan) << error;
    std::string notes;
    for (const haru::SpanNote& note : plan->notes)
        notes += note.file + ": " + note.text + "\n";
    EXPECT_NE(notes.find(c.text), std::string::npos) << notes;
    // The tolerance covers the rounding of doubles near 1e9 and is still 500 times smaller than a
    // sample period at 2000 Hz.
    EXPECT_NEAR(plan->startTime, kT0 + c.start, 1e-6);

    const std::vector<unsigned> channels =
        c.channels.empty() ? std::vector<unsigned>{0, 1} : c.channels;
    // One list per requested channel, so {1, 0} swaps the channels and {0, 0} repeats one. A
    // filled gap from 25 to 40 s gives 5000 + 6500 + 3500 = 15000 frames in each.
    std::vector<std::vector<float>> expected(channels.size());
    for (const Expected& e : c.pieces)
        for (size_t k = 0; k < channels.size(); ++k)
            for (uint64_t i = 0; i < e.count; ++i)
                expected[k].push_back(
                    e.recording == kFill
                        ? 0.0f
                        : sampleValue(static_cast<size_t>(e.recording), e.first + i, channels[k]));
    EXPECT_EQ(plan->frames, expected[0].size());

    // The fill segments are the gaps a spectrogram leaves blank; each stands on the sample grid
    // of the run beside it, as a member's frames stand on their own run's.
    std::vector<haru::FrameRange> gaps;
    // Counts frames from the start of the span and hides the function at() from here on. The gap
    // filled between 25 and 40 s becomes the range 5000 to 11500, its end excluded.
    uint64_t at = 0;
    for (const Expected& e : c.pieces) {
        if (e.recording == kFill) gaps.push_back({at, at + e.count});
        at += e.count;
    }
    EXPECT_EQ(haru::spanGaps(*plan), gaps);
    const std::vector<haru::SpanSegment>& segments = plan->segments;
    for (size_t k = 0; k < segments.size(); ++k) {
        const haru::SpanSegment& s = segments[k];
        // A recorded segment's runFrame counts from the start of its run, not of its file: 25 s
        // lies at frame 5000 of DEPLOY.002, which has 20000 frames before it, so runFrame is
        // 25000.
        if (!s.gap) {
            const haru::Member& m = deployment->members()[s.member];
            EXPECT_EQ(s.run, m.run);
            EXPECT_EQ(s.runFrame, static_cast<int64_t>(m.offsetInRun + s.firstFrame));
            continue;
        }
        // Signed, since fill may come before the run's first frame: a span from -0.5 s has 500
        // fill frames from runFrame -500, ending at 0 where the recording begins.
        const int64_t end = s.runFrame + static_cast<int64_t>(s.frames);
        const bool beforeNext = k + 1 < segments.size() && segments[k + 1].run == s.run &&
                                segments[k + 1].runFrame == end;
        const bool afterPrevious =
            k > 0 && segments[k - 1].run == s.run &&
            segments[k - 1].runFrame + static_cast<int64_t>(segments[k - 1].frames) == s.runFrame;
        // One side is enough, because the runs around a gap have separate grids. The gap at 30 s
        // could stand at frame 30000 of the first run or at -6500 of the second.
        EXPECT_TRUE(beforeNext || afterPrevious) << "segment " << k;
    }

    const auto got = readAll(*deployment, *plan);
    ASSERT_EQ(got.size(), channels.size());
    for (size_t k = 0; k < channels.size(); ++k) {
        // Sizes must agree before the loop indexes both lists. Two-byte samples fit a float
        // exactly, so the values are compared without tolerance.
        ASSERT_EQ(got[k].size(), expected[k].size()) << "channel " << k;
        for (size_t i = 0; i < got[k].size(); ++i)
            ASSERT_EQ(got[k][i], expected[k][i]) << "channel " << k << " frame " << i;
    }
}

// Recordings: 0 DEPLOY.001, 1 DEPLOY.003, 2 DEPLOY.002, 3 DEPLOY.004, 4 DEPLOY.005,
// 6 DEPLOY.007, 7 DEPLOY.008, 8 EXTRA.DAT (see generator.h).
INSTANTIATE_TEST_SUITE_P(
    Cases, SpanTest,
    ::testing::Values(
        SpanCase{"across two boundaries of a run",
                 5,
                 25,
                 GapPolicy::Fail,
                 {},
                 {{0, 5000, 5000}, {1, 0, 10000}, {2, 0, 5000}},
                 5},
        SpanCase{"a gap inside fails",
                 25,
                 40,
                 GapPolicy::Fail,
                 {},
                 {},
                 0,
                 SpanProblem::Gap,
                 "A gap of 6.50 s from 2003-02-14 00:00:30.00 UTC, between"},
        SpanCase{"a gap filled with zeros",
                 25,
                 40,
                 GapPolicy::Fill,
                 {},
                 {{2, 5000, 5000}, {kFill, 0, 6500}, {3, 0, 3500}},
                 25},
        SpanCase{"a gap joined",
                 25,
                 40,
                 GapPolicy::Join,
                 {},
                 {{2, 5000, 5000}, {3, 0, 3500}},
                 25,
                 std::nullopt,
                 "1 gap (6.50 s) is left out"},
        SpanCase{"an overlap keeps the earlier file",
                 45,
                 50,
                 GapPolicy::Fail,
                 {},
                 {{3, 8500, 1500}, {4, 300, 3500}},
                 45,
                 std::nullopt,
                 "300 of its samples are left out"},
        SpanCase{"a change of rate is refused",
                 50,
                 60,
                 GapPolicy::Fill,
                 {},
                 {},
                 0,
                 SpanProblem::Formats,
                 "1000 Hz, 2 channels, then 2000 Hz, 2 channels from"},
        SpanCase{"one channel of a run of three files",
                 60,
                 75,
                 GapPolicy::Fail,
                 {1},
                 {{6, 7600, 12400}, {7, 0, 10007}, {8, 0, 7593}},
                 60},
        SpanCase{"sample times count on past a header 3.5 ms early",
                 71.2,
                 71.21,
                 GapPolicy::Fail,
                 {},
                 {{7, 10000, 7}, {8, 0, 13}},
                 71.2},
        SpanCase{"channels in the order given", 0, 0.005, GapPolicy::Fail, {1, 0}, {{0, 0, 5}}, 0},
        SpanCase{"a channel twice", 0, 0.003, GapPolicy::Fail, {0, 0}, {{0, 0, 3}}, 0},
        SpanCase{"a span that begins before the deployment",
                 -100,
                 1,
                 GapPolicy::Fail,
                 {},
                 {{0, 0, 1000}},
                 0,
                 std::nullopt,
                 "begins before the deployment's first sample"},
        SpanCase{"a span that begins before the deployment, filled",
                 -0.5,
                 1,
                 GapPolicy::Fill,
                 {},
                 {{kFill, 0, 500}, {0, 0, 1000}},
                 -0.5},
        SpanCase{"a span that ends after the deployment, filled",
                 70,
                 80,
                 GapPolicy::Fill,
                 {},
                 {{7, 7600, 2407}, {8, 0, 10000}, {kFill, 0, 7593}},
                 70},
        SpanCase{"a span that begins within a hundredth of a gap's end, filled",
                 36.495,
                 36.51,
                 GapPolicy::Fill,
                 {},
                 {{kFill, 0, 5}, {3, 0, 10}},
                 36.495},
        SpanCase{"times between the samples, with more decimals than the hundredth",
                 5.0005,
                 5.0025,
                 GapPolicy::Fail,
                 {},
                 {{0, 5001, 2}},
                 5.001},
        SpanCase{"a span that ends after it",
                 70,
                 80,
                 GapPolicy::Fail,
                 {},
                 {{7, 7600, 2407}, {8, 0, 10000}},
                 70,
                 std::nullopt,
                 "ends after the deployment's last sample"},
        SpanCase{"a span outside",
                 80,
                 90,
                 GapPolicy::Fill,
                 {},
                 {},
                 0,
                 SpanProblem::Outside,
                 "No recorded sample lies in the span"},
        SpanCase{"an empty span",
                 10,
                 10,
                 GapPolicy::Fill,
                 {},
                 {},
                 0,
                 SpanProblem::Request,
                 "is not before its end"},
        SpanCase{"a span that begins in a gap, filled",
                 33,
                 40,
                 GapPolicy::Fill,
                 {},
                 {{kFill, 0, 3500}, {3, 0, 3500}},
                 33},
        SpanCase{"a span that ends in a gap, filled",
                 28,
                 33,
                 GapPolicy::Fill,
                 {},
                 {{2, 8000, 2000}, {kFill, 0, 3000}},
                 28},
        SpanCase{"a span that ends in a gap fails",
                 28,
                 33,
                 GapPolicy::Fail,
                 {},
                 {},
                 0,
                 SpanProblem::Gap,
                 "A gap of 6.50 s"},
        SpanCase{"a span inside a gap holds no sample",
                 33,
                 34,
                 GapPolicy::Fill,
                 {},
                 {},
                 0,
                 SpanProblem::Outside,
                 "No recorded sample"},
        SpanCase{"no such channel",
                 45,
                 50,
                 GapPolicy::Fail,
                 {2},
                 {},
                 0,
                 SpanProblem::Request,
                 "There is no channel 3: the recordings have 2."}),
    fixtures::NameFromWhat{});

// Reading must depend on the segment itself, not on those before it: the middle one, DEPLOY.003,
// is read without the 5000 frames that precede it in the plan.
TEST_F(SpanTest, AnySegmentOfAPlanReadsOnItsOwn) {
    std::string error;
    const auto plan = haru::planSpan(*deployment, {at(5), at(25), GapPolicy::Fail, {}}, &error);
    ASSERT_TRUE(plan) << error;
    ASSERT_EQ(plan->segments.size(), 3u);
    haru::SpanPlan middle = *plan;
    middle.segments = {plan->segments[1]};
    // The frame count has to match the segments left, 10000 here instead of 20000.
    middle.frames = middle.segments[0].frames;
    const auto got = readAll(*deployment, middle);
    ASSERT_EQ(got[1].size(), 10000u);
    for (uint64_t i = 0; i < 10000; ++i)
        ASSERT_EQ(got[1][i], sampleValue(1, i, 1)) << i;
}

// The plan rests on the file as it was scanned, so a change since then must make the read fail
// rather than return samples.
TEST(SpanReading, AFileThatChangedAfterTheScanIsNotRead) {
    fixtures::TempDir dir;
    const haru::Deployment d = writeAndScan(dir.path(), {{"A.001", 0, 1000, 1, 1000}});
    std::string error;
    const auto plan = haru::planSpan(d, {at(0), at(1), GapPolicy::Fail, {}}, &error);
    ASSERT_TRUE(plan) << error;
    // The temporary stream closes at the end of this statement, so the four extra bytes are in the
    // file before the reader is made.
    std::ofstream(dir.file("A.001"), std::ios::app) << "more";
    haru::SpanBlocks blocks(d, *plan);
    std::vector<float> buffer(1000);
    unsigned long got = 0;
    EXPECT_FALSE(blocks.read(1000, buffer.data(), 1000, &got, &error));
    EXPECT_NE(error.find("changed after the deployment was read"), std::string::npos) << error;
}

} // namespace
