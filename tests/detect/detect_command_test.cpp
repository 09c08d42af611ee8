// haru detect run as a process over the generated deployment of calls: the table and its
// columns, the same bytes for any -j, a table Raven's readers take back, and its refusals.
#include "call_deployment.h"
#include "deployment/generator.h"
#include "deployment/scan.h"
#include "selections/raven_table.h"
#include "selections/selection_table.h"
#include "support/fixtures.h"
#include "tool/run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using deploymenttest::kT0;

// Two hours of recordings are costly to make, so they are written once and the tests share them
// without changing them. Results go to out, which is new for each test.
class DetectCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new fixtures::TempDir;
        detecttest::writeCallDeployment(dir->path());
    }
    static void TearDownTestSuite() { delete dir; }
    // The band is added only where the test gives none, so a case can try its own without the
    // option standing twice. The threshold of 6 dB is the floor that the peak levels are checked
    // against.
    static std::vector<std::string> args(std::vector<std::string> more) {
        std::vector<std::string> a = {"detect", "--no-catalog", "-q", "--threshold", "6"};
        if (std::find(more.begin(), more.end(), "--band") == more.end())
            a.insert(a.end(), {"--band", "100-300"});
        a.insert(a.end(), more.begin(), more.end());
        a.push_back(dir->path());
        return a;
    }
    static inline fixtures::TempDir* dir = nullptr;
    fixtures::TempDir out;
};

TEST_F(DetectCommand, PrintsTheTableTheSameForAnyThreads) {
    const tooltest::Run one = tooltest::haru(args({"-j", "1", "-o", "-"}));
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.substr(0, one.out.find('\n')),
              "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tLow Freq (Hz)\tHigh Freq "
              "(Hz)\tBegin Date\tBegin Clock Time\tBegin File\tFile Offset (s)\tPeak Freq "
              "(Hz)\tPeak SNR (dB)");
    // With one thread as the reference, five must give the same bytes: neither the order of the
    // rows nor their numbering may depend on which part of the work ends first.
    const tooltest::Run many = tooltest::haru(args({"-j", "5", "-o", "-"}));
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, one.out);

    haru::RavenTable table;
    std::string error;
    ASSERT_TRUE(haru::parseRavenTable(one.out, &table, &error)) << error;
    // A loose floor, not a count: the deployment has about 74 regular calls, some as weak as the
    // threshold, and the detector need not find them all.
    ASSERT_GT(table.rows.size(), 40u);
    double lastBegin = -1;
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const haru::RavenRow& row = table.rows[i];
        EXPECT_EQ(row.selection, int64_t(i + 1));
        EXPECT_EQ(row.view, "Spectrogram 1");
        EXPECT_EQ(row.channel, 1u);
        // These two are the band that was asked for, not the extent of the call; a tone at 150 Hz
        // also gives 100 and 300. Where the call is strongest stands in the peak column.
        EXPECT_EQ(row.lowFreq, 100);
        EXPECT_EQ(row.highFreq, 300);
        EXPECT_GT(*row.beginTime, lastBegin);
        lastBegin = *row.beginTime;
        // Recorded seconds over the files: the gap is not counted, the clock time counts it.
        const double utc = *haru::ravenClockTime(row.beginDate, row.beginClockTime);
        // The call placed at 3620.3 s by the clock begins at 3600.3 recorded seconds, since the 20
        // s gap is left out, so 20 is added back from 3600 on.
        const double recorded = *row.beginTime;
        const double expectUtc = kT0 + recorded + (recorded >= detecttest::kGapStart ? 20 : 0);
        EXPECT_NEAR(utc, expectUtc, 0.0011) << row.beginDate << " " << row.beginClockTime;
        // The file it begins in and the offset in it agree with the recorded seconds.
        const int file = std::stoi(row.beginFile.substr(row.beginFile.size() - 3));
        // File names end in a number from 1 and each file holds 600 s, so an offset of 0.3 s in
        // CALLS.007 is 0.3 + 600 * 6 = 3600.3 recorded seconds.
        EXPECT_NEAR(*row.fileOffset + 600.0 * (file - 1), recorded, 1e-6) << row.beginFile;
        EXPECT_EQ(table.extraColumns,
                  (std::vector<std::string>{"Peak Freq (Hz)", "Peak SNR (dB)"}));
        EXPECT_GE(std::stod(row.extra.at(0)), 100);
        EXPECT_LE(std::stod(row.extra.at(0)), 300);
        EXPECT_GE(std::stod(row.extra.at(1)), 6);
    }
}

TEST_F(DetectCommand, WritesATableFileAndReplacesItOnlyWhenTold) {
    const std::string table = out.file("events.txt");
    tooltest::Run run = tooltest::haru(
        args({"--from", "2003-02-14T00:30Z", "--to", "2003-02-14T00:40Z", "-o", table}));
    ASSERT_EQ(run.status, 0) << run.err;
    const fixtures::Bytes first = fixtures::readFile(table);
    haru::RavenTable read;
    std::string error;
    ASSERT_TRUE(haru::readRavenTable(table, &read, &error)) << error;
    ASSERT_FALSE(read.rows.empty());
    for (const haru::RavenRow& row : read.rows) {
        // Begin times count from the start of the deployment even when --from cuts the search:
        // 00:30 to 00:40 is 1800 to 2400 s. It lies before the gap, so recorded and clock seconds
        // agree.
        EXPECT_GE(*row.beginTime, 1800);
        EXPECT_LT(*row.beginTime, 2400);
    }
    // This run searches the whole deployment, so its table differs from the first one. That lets
    // the last check tell a replaced file from one left alone.
    run = tooltest::haru(args({"-o", table}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(table), std::string::npos) << run.err;
    EXPECT_EQ(fixtures::readFile(table), first);
    run = tooltest::haru(args({"-f", "-o", table}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(fixtures::readFile(table), first);
}

// A reviewer's labels, put on the detector's table as haru serve imports and exports it, reach
// the clips' manifest with the events' times.
TEST_F(DetectCommand, ReviewLabelsSurviveTheRoundTripToTheClips) {
    // The first ten minutes lie well before the gap, so the clips can be cut later without a
    // --gaps option and still end with status 0.
    const tooltest::Run detected = tooltest::haru(
        args({"--from", "2003-02-14T00:00Z", "--to", "2003-02-14T00:10Z", "-o", "-"}));
    ASSERT_EQ(detected.status, 0) << detected.err;
    haru::RavenTable table;
    std::string error;
    ASSERT_TRUE(haru::parseRavenTable(detected.out, &table, &error)) << error;
    ASSERT_GE(table.rows.size(), 3u);

    deploymenttest::loadModule();
    // From here the import and the export run inside the test itself, through the library's
    // functions; the detection before and the cutting after are runs of the tool.
    haru::NoProgress quiet;
    const haru::Deployment d = haru::scanDeployment({dir->path()}, {}, quiet);
    std::vector<haru::Selection> selections;
    ASSERT_TRUE(haru::selectionsOfRavenTable(table, d, &selections, &error)) << error;
    // One selection per row, in the same order, which the loops below need as they pair the two by
    // index.
    ASSERT_EQ(selections.size(), table.rows.size());
    for (size_t i = 0; i < selections.size(); ++i) {
        // Labels alternate, and the one with a comma has to be quoted in the manifest, so both
        // plain and quoted cells are covered.
        selections[i].annotation = i % 2 ? "whale, maybe" : "ship";
        // Imported at the time the table gives.
        EXPECT_NEAR(selections[i].begin,
                    *haru::ravenClockTime(table.rows[i].beginDate, table.rows[i].beginClockTime),
                    0.0011);
    }
    const haru::RavenTable reviewed = haru::ravenTableOf(selections, d);
    EXPECT_EQ(reviewed.extraColumns, table.extraColumns); // the peaks are kept
    const std::string path = out.file("reviewed.txt");
    ASSERT_TRUE(haru::writeRavenTable(path, reviewed, haru::kRavenColumns, false, &error)) << error;

    const std::string clips = out.file("clips");
    const tooltest::Run cut = tooltest::haru(
        {"clips", "--no-catalog", "-q", "--selections", path, "-o", clips, dir->path()});
    ASSERT_EQ(cut.status, 0) << cut.err;
    const fixtures::Bytes bytes = fixtures::readFile(clips + "/clips.csv");
    const std::string manifest(bytes.begin(), bytes.end());
    size_t ships = 0, whales = 0;
    // The commas on both sides make the match a whole cell. Stepping at past the start of a match
    // keeps the search from finding the same one again.
    for (size_t at = 0; (at = manifest.find(",ship,", at)) != std::string::npos; ++at)
        ++ships;
    for (size_t at = 0; (at = manifest.find(",\"whale, maybe\",", at)) != std::string::npos; ++at)
        ++whales;
    EXPECT_EQ(ships + whales, table.rows.size()) << manifest;
    // Even indices are ships and the first index is 0, so an odd count has one more ship than
    // whales: 7 rows give (7 + 1) / 2 = 4.
    EXPECT_EQ(ships, (table.rows.size() + 1) / 2);
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const haru::RavenRow& before = table.rows[i];
        const haru::RavenRow& after = reviewed.rows[i];
        // Detected times survive the way through selections and back to a table to within a
        // microsecond, and so does the file they begin in.
        EXPECT_NEAR(*after.beginTime, *before.beginTime, 1e-6);
        EXPECT_NEAR(*after.endTime, *before.endTime, 1e-6);
        EXPECT_EQ(after.beginFile, before.beginFile);
    }
}

TEST_F(DetectCommand, RefusesWithTheStatusOfTheRule) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* words;
    };
    // Status 2 marks options that are wrong in themselves, 1 those that fail only against this
    // deployment. A band of 100-600 is well formed, but recordings at 1000 Hz reach no higher than
    // 500 Hz.
    const Case cases[] = {
        {{"--band", "300-100", "-o", "-"}, 2, "is not a band"},
        {{"--band", "a-b", "-o", "-"}, 2, "--band: 'a-b'"},
        {{"--min-duration", "3", "--max-duration", "2", "-o", "-"}, 2, "longer than"},
        {{"--fft", "100", "-o", "-"}, 2, "power of two"},
        {{"--band", "100-600", "-o", "-"}, 1, "above half the sample rate of 1000 Hz"},
        {{"--channel", "2", "-o", "-"}, 1, "There is no channel 2"},
        {{"--from", "2004-01-01T00:00Z", "-o", "-"}, 1, "No recorded time from"},
        {{"--from", "", "-o", "-"}, 2, "--from: an empty text is not a time"},
    };
    for (const Case& c : cases) {
        const tooltest::Run run = tooltest::haru(args(c.args));
        EXPECT_EQ(run.status, c.status) << c.words << ": " << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        // The table would go to standard output, so a refusal must leave that empty and keep its
        // words to the error stream; a reader of the output never gets a header without a result.
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
