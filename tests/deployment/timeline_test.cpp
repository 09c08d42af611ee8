// The timeline: members ordered, continuous runs, gaps, overlaps and changes, sample times within
// a run; from member lists and from a generated deployment on disk.
#include "deployment/deployment.h"
#include "deployment/scan.h"
#include "generator.h"
#include "recordings/nanosecond_clock.h"
#include "support/case_names.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace {

using namespace deploymenttest;
using haru::BreakKind;

// Checks how recordings are placed in time: which follow on from one another as a run, what breaks
// lie between runs, and what time a frame has. Part of the tests build a Deployment from short
// in-memory lists, which allows header times to be set to the millisecond; the others write
// recordings to a temporary directory and scan it. Two clocks meet throughout: the start time in a
// member's header, and the run's own, which counts frames from its first member. Gaps compare the
// first with the second.
struct Piece {
    const char* name;
    double start; // after kT0
    double rate;
    unsigned channels;
    uint64_t frames;
};

// Members are passed on in the order given; sorting them and forming runs is left to Deployment,
// and the second argument, the unreadable files, is empty.
haru::Deployment deploymentOf(const std::vector<Piece>& pieces) {
    std::vector<haru::Member> members;
    for (const Piece& p : pieces) {
        haru::Member m;
        m.path = p.name;
        // Filled by position, so these values must follow the order in which the fields are
        // declared.
        m.facts = {"HaruII sound file format",
                   kT0 + p.start,
                   p.rate,
                   p.channels,
                   p.frames,
                   2,
                   kT0 + p.start};
        members.push_back(m);
    }
    return haru::Deployment(std::move(members), {});
}

// Each row's expectations are worked out by hand from its pieces. At 40 Hz, b starts 20 ms after a
// ends, within one period of 25 ms, and continues the run; c starts 50 ms after the run's counted
// end and begins another.
struct RunsCase {
    const char* what;
    std::vector<Piece> pieces;
    std::vector<size_t> runSizes;   // members per run
    // One fewer than the runs, since a break stands between two neighbours.
    std::vector<BreakKind> breaks;  // in order
    std::vector<const char*> order; // member names in time order (empty: as given)
    // Time covered by more than one member counts once. In the first row b's header puts its end
    // at 20.01 s and c starts at 20.00 s, so 40 s of samples cover 39.99 s.
    double recorded;                // seconds covered
};

void PrintTo(const RunsCase& c, std::ostream* os) {
    *os << c.what;
}

class RunsTest : public ::testing::TestWithParam<RunsCase> {};

TEST_P(RunsTest, MembersFallIntoRuns) {
    const RunsCase& c = GetParam();
    const haru::Deployment d = deploymentOf(c.pieces);
    std::vector<size_t> sizes;
    // Collected into a list first, so that one comparison covers both the number of runs and their
    // sizes, and a failure prints both lists.
    for (const haru::Run& r : d.runs())
        sizes.push_back(r.memberCount);
    EXPECT_EQ(sizes, c.runSizes);
    std::vector<BreakKind> kinds;
    for (const haru::Break& b : d.breaks())
        kinds.push_back(b.kind);
    EXPECT_EQ(kinds, c.breaks);
    // Compares as many names as the row lists: an empty list leaves the order unchecked, and a row
    // must not list more names than it has pieces.
    for (size_t i = 0; i < c.order.size(); ++i)
        EXPECT_EQ(d.members()[i].path, c.order[i]) << i;
    EXPECT_NEAR(d.recordedSeconds(), c.recorded, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunsTest,
    ::testing::Values(
        RunsCase{"a hundredth either way continues, more does not",
                 {{"a", 0, 1000, 1, 10000},
                  {"b", 10.01, 1000, 1, 10000},
                  {"c", 20.00, 1000, 1, 10000},
                  {"d", 30.02, 1000, 1, 10000}},
                 {3, 1},
                 {BreakKind::Gap},
                 {},
                 39.99},
        RunsCase{"at 40 Hz one sample period (25 ms) continues",
                 {{"a", 0, 40, 1, 400}, {"b", 10.02, 40, 1, 400}, {"c", 20.05, 40, 1, 400}},
                 {2, 1},
                 {BreakKind::Gap},
                 {},
                 30},
        RunsCase{"a change of rate or of channels ends a run",
                 {{"a", 0, 1000, 1, 1000},
                  {"b", 1, 2000, 1, 2000},
                  {"c", 2, 2000, 2, 2000},
                  {"d", 3, 2000, 2, 2000}},
                 {1, 1, 2},
                 {BreakKind::Change, BreakKind::Change},
                 {},
                 4},
        RunsCase{"ordered by start time, ties by name",
                 {{"z", 10, 1000, 1, 10000}, {"b", 0, 1000, 1, 10000}, {"a", 0, 1000, 1, 10000}},
                 {1, 2},
                 {BreakKind::Overlap},
                 {"a", "b", "z"},
                 20},
        RunsCase{
            "a file inside another: an overlap, then continuous with the inner one",
            {{"long", 0, 100, 1, 10000}, {"inner", 10, 100, 1, 1000}, {"next", 20, 100, 1, 1000}},
            {1, 2},
            {BreakKind::Overlap},
            {"long", "inner", "next"},
            100}),
    fixtures::NameFromWhat{});

TEST(Runs, SampleTimesCountOnFromTheRunsFirstMember) {
    // The second header says 10.00 s, but 10003 frames came before it.
    const haru::Deployment d =
        deploymentOf({{"a", 0, 1000, 1, 10003}, {"b", 10.00, 1000, 1, 10000}});
    // Must hold before runs()[0] is used; the 3 ms overlap is within a hundredth of a second, so
    // it does not end the run.
    ASSERT_EQ(d.runs().size(), 1u);
    const haru::Run& run = d.runs()[0];
    EXPECT_EQ(d.members()[1].offsetInRun, 10003u);
    // The header's 10.00 s less the counted end, 10.003 s: negative for an overlap.
    EXPECT_NEAR(*d.members()[1].gapBefore, -0.003, 1e-9);
    EXPECT_DOUBLE_EQ(run.timeOf(10003), kT0 + 10.003);
    EXPECT_DOUBLE_EQ(run.endTime(), kT0 + 20.003);
    // Times between samples round up, so 10.0031 s gives 10004. Times before the run give 0, and
    // times after it give 20003, one past the last frame. A double cannot hold kT0 + 0.001
    // exactly, yet the answer must be 1, not 2.
    const struct {
        double at;
        uint64_t frame;
    } cases[] = {{-5, 0},         {0, 0},           {0.0005, 1},     {0.001, 1},  {10.0, 10000},
                 {10.003, 10003}, {10.0031, 10004}, {20.003, 20003}, {1e6, 20003}};
    for (const auto& c : cases)
        EXPECT_EQ(run.firstFrameAtOrAfter(kT0 + c.at), c.frame) << c.at;
}

TEST(Runs, GapsAreMeasuredToTheHundredth) {
    const haru::Deployment d = deploymentOf({{"a", 0, 1000, 1, 30000}, {"b", 36.50, 1000, 1, 100}});
    ASSERT_EQ(d.breaks().size(), 1u);
    EXPECT_EQ(d.breaks()[0].seconds, 6.5); // exactly: not 6.5 less the rounding near 1.7e9
    // A gap's time is where the recording before it ends, not where the next begins.
    EXPECT_EQ(d.breaks()[0].time, kT0 + 30);
    EXPECT_EQ(*d.members()[1].gapBefore, 6.5);
}

// A gap is measured from the end of the member before as its run's clock counts the frames, not
// from that member's header: the gap_before of the third file agrees with the times of the
// samples on either side.
TEST(Runs, GapsBeforeAreMeasuredFromTheRunCountedEnd) {
    // The second header says 10.01 s, 5 ms after the 10005 frames of the first; the third starts
    // where the second's header would put its end, 5 ms before its last sample's time runs out.
    const haru::Deployment d = deploymentOf({{"a", 0, 1000, 1, 10005},
                                             {"b", 10.01, 1000, 1, 10000},
                                             {"c", 20.01, 1000, 1, 100},
                                             {"d", 40.5, 1000, 1, 100}});
    // The 5 ms steps before b and c are within tolerance, so a, b and c share a run and d stands
    // alone.
    ASSERT_EQ(d.runs().size(), 2u);
    EXPECT_NEAR(*d.members()[1].gapBefore, 0.005, 1e-9);
    // By b's own header it would end at 20.01 s and the gap would be 0; the run's clock puts that
    // end at 20.005 s.
    EXPECT_NEAR(*d.members()[2].gapBefore, 0.005, 1e-9);
    EXPECT_DOUBLE_EQ(*d.members()[3].gapBefore, 20.395); // from 20.005 s and 100 frames more
    EXPECT_EQ(d.breaks()[0].seconds, *d.members()[3].gapBefore);
    const haru::Run& run = d.runs()[0];
    // 10005 + 10000 + 100 frames make 20105, so this is the run's end, one past its last frame.
    // Whole nanoseconds allow an exact comparison.
    EXPECT_EQ(run.timeNs(20105), haru::nanosecondsOf(kT0) + 20'105'000'000);
    // One and a half periods before the start rounds up to frame -1: this call, unlike
    // firstFrameAtOrAfter, does not stop at 0.
    EXPECT_EQ(run.frameAtOrAfterNs(haru::nanosecondsOf(kT0) - 1'500'000), -1);
    // One nanosecond past frame 10004 is enough to move on to 10005.
    EXPECT_EQ(run.firstFrameAtOrAfterNs(haru::nanosecondsOf(kT0) + 10'004'000'001), 10005u);
}

class GeneratedDeployment : public ::testing::Test {
  protected:
    // Runs before each test, so each has its own directory and its own scan.
    void SetUp() override {
        writeStandardDeployment(dir.path());
        haru::NoProgress quiet;
        deployment = haru::scanDeployment({dir.path()}, {}, quiet);
    }
    fixtures::TempDir dir;
    haru::Deployment deployment;
};

TEST_F(GeneratedDeployment, MembersRunsAndBreaks) {
    const auto& members = deployment.members();
    // Order of start time, not of name: DEPLOY.003 comes before DEPLOY.002. The damaged DEPLOY.006
    // is missing because it is not a member.
    const char* names[] = {"DEPLOY.001", "DEPLOY.003", "DEPLOY.002", "DEPLOY.004",
                           "DEPLOY.005", "DEPLOY.007", "DEPLOY.008", "EXTRA.DAT"};
    // The first member has nothing before it, hence no value rather than 0. DEPLOY.005 starts at
    // 46.2 s, before DEPLOY.004 ends at 46.5 s: -0.3. EXTRA.DAT starts at 71.2 s, but the 10007
    // frames before it run to 71.2035 s: -0.0035.
    const std::optional<double> gaps[] = {std::nullopt, 0, 0, 6.5, -0.3, 0, 0, -0.0035};
    ASSERT_EQ(members.size(), std::size(names));
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i].path, dir.file(names[i]));
        // Checked first, because the value is read below on the strength of the expected one
        // alone.
        ASSERT_EQ(members[i].gapBefore.has_value(), gaps[i].has_value()) << i;
        if (gaps[i]) {
            EXPECT_NEAR(*members[i].gapBefore, *gaps[i], 1e-9) << names[i];
        }
    }
    EXPECT_EQ(members[1].facts.type, "HaruII sound file format");
    EXPECT_EQ(members[1].facts.sampleSize, 2u);

    // The last run holds 20000 + 10007 + 10000 frames at 2000 Hz, 20.0035 s from 56.2 s, so it
    // ends at 76.2035 s.
    const struct {
        double start, end;
        size_t files;
        double rate;
    } runs[] = {
        {0, 30, 3, 1000}, {36.5, 46.5, 1, 1000}, {46.2, 56.2, 1, 1000}, {56.2, 76.2035, 3, 2000}};
    ASSERT_EQ(deployment.runs().size(), std::size(runs));
    for (size_t r = 0; r < std::size(runs); ++r) {
        const haru::Run& run = deployment.runs()[r];
        EXPECT_NEAR(run.startTime, kT0 + runs[r].start, 1e-6) << r;
        EXPECT_NEAR(run.endTime(), kT0 + runs[r].end, 1e-6) << r;
        EXPECT_EQ(run.memberCount, runs[r].files) << r;
        EXPECT_EQ(run.sampleRate, runs[r].rate) << r;
        EXPECT_EQ(run.channels, 2u);
    }
    // At 56.2 s the files meet without a gap, yet the rate goes from 1000 to 2000 Hz, which alone
    // ends the run.
    const struct {
        BreakKind kind;
        double seconds, at;
        bool formatChanges;
    } breaks[] = {{BreakKind::Gap, 6.5, 30, false},
                  {BreakKind::Overlap, -0.3, 46.2, false},
                  {BreakKind::Change, 0, 56.2, true}};
    ASSERT_EQ(deployment.breaks().size(), std::size(breaks));
    for (size_t b = 0; b < std::size(breaks); ++b) {
        const haru::Break& got = deployment.breaks()[b];
        EXPECT_EQ(got.kind, breaks[b].kind) << b;
        EXPECT_NEAR(got.seconds, breaks[b].seconds, 1e-9) << b;
        EXPECT_NEAR(got.time, kT0 + breaks[b].at, 1e-6) << b;
        EXPECT_EQ(got.formatChanges, breaks[b].formatChanges) << b;
    }
    EXPECT_NEAR(deployment.startTime(), kT0, 1e-6);
    // Taken from the last header, 71.2 s plus 5 s of frames, and so 3.5 ms before the end of the
    // last run by its own clock.
    EXPECT_NEAR(deployment.endTime(), kT0 + 76.2, 1e-6);
    // The 76.2 s from first to last, less the 6.5 s gap; the overlap of 0.3 s is not counted
    // twice.
    EXPECT_NEAR(deployment.recordedSeconds(), 69.7, 1e-6);

    // The damaged file is listed; notes.txt and README are not recordings and pass unnoticed.
    ASSERT_EQ(deployment.unreadable().size(), 1u);
    EXPECT_EQ(deployment.unreadable()[0].path, dir.file("DEPLOY.006"));
    EXPECT_EQ(deployment.unreadable()[0].error, "the header is cut short: 100 of 256 bytes");
}

TEST_F(GeneratedDeployment, NamedFilesAreListedWhateverTheirNamesAndMissingPathsToo) {
    haru::NoProgress quiet;
    // The folder scan passes over notes.txt, but a path given by name must be accounted for, as a
    // member or as unreadable.
    const haru::Deployment d =
        haru::scanDeployment({dir.file("notes.txt"), dir.file("DEPLOY.004"),
                              dir.file("missing.001"), dir.file("DEPLOY.004")},
                             {}, quiet);
    ASSERT_EQ(d.members().size(), 1u); // named twice, listed once
    ASSERT_EQ(d.unreadable().size(), 2u);
    // The unreadable files do not come in the order given: notes.txt was named first.
    EXPECT_EQ(d.unreadable()[0].path, dir.file("missing.001"));
    EXPECT_EQ(d.unreadable()[0].error, "Cannot open the file: No such file or directory");
    EXPECT_EQ(d.unreadable()[1].path, dir.file("notes.txt"));
    EXPECT_NE(d.unreadable()[1].error.find("Not a sound file"), std::string::npos);
}

TEST(Scan, RecursiveScansDescendAndHiddenFilesArePassedOver) {
    fixtures::TempDir top;
    const std::string sub = top.file("leg2");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    // Starts 100 s in, after LEG1.001, which makes it the second member in the recursive scan.
    writeRecordings(sub, {{"LEG2.001", 100, 1000, 2, 1000}});
    // The hidden file is written as a full recording, so its name is what keeps it out; were it
    // read, the counts below would be one higher.
    writeRecordings(top.path(), {{"LEG1.001", 0, 1000, 2, 1000}, {".LEG1.002", 1, 1000, 2, 1000}});
    haru::NoProgress quiet;
    // Default settings stay in the top folder, so LEG2.001 is not found.
    EXPECT_EQ(haru::scanDeployment({top.path()}, {}, quiet).members().size(), 1u);
    haru::ScanSettings recursive;
    recursive.recursive = true;
    const haru::Deployment d = haru::scanDeployment({top.path()}, recursive, quiet);
    ASSERT_EQ(d.members().size(), 2u);
    EXPECT_EQ(d.members()[1].path, top.file("leg2/LEG2.001"));
}

} // namespace
