// The levels of scanned deployments in core: runs read across their members, a day made on its
// own, what a day's key depends on, and a file that changes after the scan.
#include "datasets/deployment_levels.h"

#include "analysis/minute_levels.h"
#include "deployment/scan.h"
#include "levels/deployment_runs.h"
#include "nc_reader.h"
#include "signal_deployment.h"
#include "support/fixtures.h"

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace hl = haru;

namespace {

using levelstest::kT0;
using levelstest::Piece;

// Midnight that opens the first of the fixture's three days, in whole seconds. Adding 86400 gives
// the second day, whose file is named 20030215.
constexpr int64_t kDay = int64_t(kT0);
// At 100 frames a second a 200-second file holds 20000 frames, from which the read positions below
// are chosen.
constexpr int kRate = 100;

// Reads the files as they are at the moment of the call, so a test may change a file and scan
// again, or keep the old Deployment and see it go stale.
hl::Deployment scan(const std::string& path) {
    deploymenttest::loadModule();
    hl::NoProgress progress;
    return hl::scanDeployment({path}, {}, progress);
}

// gtest builds a new fixture for each test, so a test may touch, replace or lengthen its
// recordings without the others noticing.
class DeploymentLevels : public ::testing::Test {
  protected:
    // Three days of two channels: a run of three files across the first midnight, and a file at
    // 01:00 on the third day.
    void SetUp() override {
        // A piece gives its file name, its start in seconds after kT0 and its length in seconds.
        // The first three cover 86100 to 86300, 86300 to 86500 and 86500 to 86700 without a gap,
        // so the midnight at 86400 falls in the middle of DEPLOY.002.
        levelstest::writePieces(data.path(), kRate, 2,
                                {{"DEPLOY.001", 86400 - 300, 200},
                                 {"DEPLOY.002", 86400 - 100, 200},
                                 {"DEPLOY.003", 86400 + 100, 200},
                                 {"DEPLOY.004", 2 * 86400 + 3600, 120}},
                                signal);
    }
    // Returned by value, so a test can change its copy while the next call still gives the same
    // base.
    hl::LevelsSettings settings() const {
        hl::LevelsSettings s;
        s.name = "test";
        s.history = "haru levels test";
        // Days made at other times differ in date_created alone; these are compared to the byte.
        s.dateCreated = "2024-01-02T03:04:05.00Z";
        return s;
    }
    // Gives the sample for a frame counted from kT0 and a channel. The files are written from it
    // and the tests call it again for the values they expect, so a file rewritten later carries on
    // the same signal.
    const levelstest::Signal signal = levelstest::noise(2000, 11);
    // Recordings and results are kept apart, so a new scan of the data does not meet the level
    // files and a listing of the output holds products alone.
    fixtures::TempDir data, out;
};

TEST_F(DeploymentLevels, RunsDeliverTheirFramesAcrossTheirMembers) {
    const hl::Deployment d = scan(data.path());
    ASSERT_EQ(d.runs().size(), 2u);
    for (const unsigned channel : {0u, 1u}) {
        const std::vector<hl::LevelsRun> runs = hl::levelsRuns(d, channel);
        ASSERT_EQ(runs.size(), 2u);
        // Three members of 200 seconds at 100 frames a second make 60000 frames.
        EXPECT_EQ(runs[0].frames, 600u * kRate);
        EXPECT_EQ(runs[0].startTime, kT0 + 86400 - 300);
        // Reads that cross both boundaries, then one from the middle of the first member again.
        const int64_t first = int64_t(std::llround((86400 - 300) * double(kRate)));
        // Members meet at frames 20000 and 40000. The first read takes frames 19990 to 40009: the
        // last 10 of one member, all 20000 of the next and the first 10 of the third. The second
        // goes back to frame 150, so a reader that could only move forward would fail.
        for (const auto& [from, n] : {std::pair<uint64_t, std::size_t>{19990, 20020}, {150, 10}}) {
            std::vector<float> got(n);
            std::string error;
            ASSERT_TRUE(runs[0].read(from, got.data(), n, &error)) << error;
            // The files hold whole numbers, so the expected signal is rounded before an exact
            // comparison. The assertion stops at the first wrong frame instead of printing
            // thousands.
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(got[i], std::round(signal(first + int64_t(from + i), channel)))
                    << "channel " << channel << ", frame " << from + i;
        }
    }
    // Only the runs with recorded time inside a window.
    EXPECT_EQ(hl::levelsRuns(d, 0, kT0 + 2 * 86400, kT0 + 3 * 86400).size(), 1u);
    // This window ends at the very second the first run begins. Its end is exclusive, so touching
    // is not overlapping and no run is returned.
    EXPECT_EQ(hl::levelsRuns(d, 0, kT0, kT0 + 86400 - 300).size(), 0u);
}

TEST_F(DeploymentLevels, ADayMadeOnItsOwnIsTheFileTheDeploymentGets) {
    const hl::Deployment d = scan(data.path());
    hl::NoProgress progress;
    std::vector<std::string> reports;
    // The third output option asks for the percentiles over the days; it is off here, so day files
    // are all that is expected.
    const hl::LevelsSummary all = hl::deploymentLevels(
        d, settings(), {out.path(), "test", false}, 4,
        [&](const std::string& file, const std::string& text) { reports.push_back(file + text); },
        progress);
    // Compared with an empty list rather than by size, so that a failure prints the reports
    // themselves.
    EXPECT_EQ(reports, std::vector<std::string>{});
    // Two runs give three files because the first run is divided at midnight between the first and
    // second days.
    EXPECT_EQ(all.written, 3u);
    EXPECT_EQ(all.files,
              (std::vector<std::string>{out.file("test_20030214.nc"), out.file("test_20030215.nc"),
                                        out.file("test_20030216.nc")}));
    // A second path for the same day, so the file made alone can lie beside the one made with the
    // whole deployment.
    const std::string alone = out.file("alone.nc");
    std::string error;
    EXPECT_EQ(hl::levelsForDay(d, kDay + 86400, settings(), alone, &error), hl::DayOutcome::Written)
        << error;
    // Equality to the byte also shows that the file's own name does not enter its contents, since
    // the two names differ.
    EXPECT_EQ(fixtures::readFile(alone), fixtures::readFile(out.file("test_20030215.nc")));
    // Made again, it is current and left alone.
    const std::vector<hl::LevelsDay> days = hl::levelsDays(d, settings(), out.path(), "test");
    ASSERT_EQ(days.size(), 3u);
    // The days come in order of date, so index 1 is 15 February, at the path that deploymentLevels
    // wrote.
    EXPECT_TRUE(hl::dayFileIsCurrent(d, days[1], settings()));
    EXPECT_EQ(hl::levelsForDay(d, kDay + 86400, settings(), alone, &error),
              hl::DayOutcome::Current);
    // A day without recordings is refused, and so is a time that is not a midnight.
    EXPECT_EQ(hl::levelsForDay(d, kDay + 5 * 86400, settings(), out.file("empty.nc"), &error),
              hl::DayOutcome::Failed);
    // Checked before the next call, which is handed the same error string.
    EXPECT_EQ(error, "No recordings to compute levels from.");
    // One minute after midnight, whatever the file's name suggests: a day start has to be a
    // midnight exactly.
    EXPECT_EQ(hl::levelsForDay(d, kDay + 60, settings(), out.file("noon.nc"), &error),
              hl::DayOutcome::Failed);
    // The refusal comes without leaving an empty or partial file at the path.
    EXPECT_FALSE(fixtures::exists(out.file("empty.nc")));
}

TEST_F(DeploymentLevels, ADayFromPartsOfAnySizeIsTheFileTheDeploymentGets) {
    const hl::Deployment d = scan(data.path());
    hl::NoProgress progress;
    const auto ignore = [](const std::string&, const std::string&) {};
    hl::deploymentLevels(d, settings(), {out.path(), "test", false}, 4, ignore, progress);
    const fixtures::Bytes whole = fixtures::readFile(out.file("test_20030215.nc"));
    // The second day holds the run across midnight: its parts read on from where a member ends.
    const std::string path = out.file("parts.nc");
    const hl::LevelsDay day = hl::levelsDay(kDay + 86400, settings(), path);
    // Sizes that divide the day and one that does not: 7 minutes give (1440 + 6) / 7 = 206 parts,
    // of which 205 are full and the last holds the remaining 5 minutes.
    for (const int minutes : {1, 7, 60, 1440}) {
        // In a plan, Written means that the day has to be computed; nothing is on disk yet.
        const hl::DayPlan plan = hl::planLevelsDay(d, day, settings(), minutes);
        ASSERT_EQ(plan.outcome, hl::DayOutcome::Written) << plan.problem;
        EXPECT_EQ(plan.parts.size(), std::size_t((1440 + minutes - 1) / minutes));
        // Computed in any order, as the workers of a cluster finish them.
        std::vector<hl::DayPartResult> parts;
        // Going backwards hands the parts over with the latest first, so putting the day together
        // must go by their minutes and not by their place in the list.
        for (auto part = plan.parts.rbegin(); part != plan.parts.rend(); ++part) {
            parts.push_back(hl::levelsDayPart(d, day.dayStart, settings(), path, part->firstMinute,
                                              part->minutes));
            ASSERT_EQ(parts.back().outcome, hl::DayOutcome::Written) << parts.back().error;
        }
        std::string error;
        // The parts carry their levels in memory, and this call is the one that writes the day's
        // file.
        ASSERT_EQ(hl::levelsDayFromParts(d, day.dayStart, settings(), path, parts, &error),
                  hl::DayOutcome::Written)
            << error;
        EXPECT_EQ(fixtures::readFile(path), whole) << "parts of " << minutes << " minutes";
        // The next round plans the same path. With the file still there the plan would come back
        // Current, without parts, and the assertion on its outcome would fail.
        std::filesystem::remove(path);
    }
    // The deployment's own file is current: its parts compute nothing and say so, and so does the
    // day; forced, it is planned again.
    const std::string own = out.file("test_20030215.nc");
    const hl::LevelsDay made = hl::levelsDay(kDay + 86400, settings(), own);
    EXPECT_EQ(hl::planLevelsDay(d, made, settings()).outcome, hl::DayOutcome::Current);
    // The check for a current file comes before any computing, so the part returns no levels, just
    // the outcome.
    const hl::DayPartResult current =
        hl::levelsDayPart(d, made.dayStart, settings(), own, made.firstMinute, 60);
    EXPECT_EQ(current.outcome, hl::DayOutcome::Current);
    EXPECT_FALSE(current.levels);
    std::string error;
    // A single part of one hour is enough here: its Current outcome settles the day before it
    // matters that 23 hours are absent.
    EXPECT_EQ(hl::levelsDayFromParts(d, made.dayStart, settings(), own, {&current, 1}, &error),
              hl::DayOutcome::Current);
    hl::LevelsSettings forced = settings();
    forced.force = true;
    // Forcing skips the check for a current file, and without a size given the plan uses the
    // default of kMinutesPerPart minutes.
    EXPECT_EQ(hl::planLevelsDay(d, made, forced).parts.size(), 1440u / hl::kMinutesPerPart);
}

TEST_F(DeploymentLevels, PartsThatDoNotMakeTheDayWriteNoFileAndSayWhy) {
    const hl::Deployment d = scan(data.path());
    const std::string path = out.file("parts.nc");
    const hl::LevelsDay day = hl::levelsDay(kDay + 86400, settings(), path);
    // Cutting at 720 minutes gives two halves, midnight to noon and noon to midnight, the fewest
    // parts with which one can be missing, repeated or at odds with the other.
    const hl::DayPlan plan = hl::planLevelsDay(d, day, settings(), 720);
    ASSERT_EQ(plan.parts.size(), 2u);
    std::vector<hl::DayPartResult> halves;
    for (const hl::DayPart& part : plan.parts)
        halves.push_back(
            hl::levelsDayPart(d, day.dayStart, settings(), path, part.firstMinute, part.minutes));
    // Copies, each damaged in one way below, while the halves themselves stay good for the other
    // cases.
    hl::DayPartResult nextDay = halves[0], cutShort = halves[1], otherBands = halves[1],
                      lost = halves[1];
    // firstMinute is a time in seconds, so this moves the half on by exactly one day.
    nextDay.levels->firstMinute += 86400;
    // One value fewer than the part's minutes and bands call for.
    cutShort.levels->psd.pop_back();
    // The sizes still agree and a single centre frequency differs, so comparing the number of
    // bands would not notice it.
    otherBands.levels->bands.centre.back() += 1;
    const hl::DayPartResult failed{hl::DayOutcome::Failed, std::nullopt,
                                   "DEPLOY.003: cannot be read"};
    const hl::DayPartResult current{hl::DayOutcome::Current, std::nullopt, ""};
    // The outcome still says Written, so the absent levels have to be looked for in their own
    // right.
    lost.levels.reset();
    struct Case {
        const char* name;
        std::vector<hl::DayPartResult> parts;
        hl::DayOutcome outcome;
        const char* error;
    };
    const hl::DayOutcome no = hl::DayOutcome::Failed;
    // The day's recordings end at 00:05, yet the half after noon is still required: a minute
    // without sound must be accounted for by a part. In the case of a failed half, the failure
    // also outranks a part that reports Current.
    const Case cases[] = {
        {"none", {}, no, "The day holds no minute to put together."},
        {"a half missing", {halves[0]}, no, "A part of the day's levels is missing."},
        {"a half without its levels",
         {halves[0], lost},
         no,
         "A part of the day's levels is missing."},
        {"a half twice",
         {halves[0], halves[1], halves[0]},
         no,
         "Two parts of the day's levels hold the same minute."},
        {"a half of the next day",
         {nextDay, halves[1]},
         no,
         "A part of the day's levels is damaged or lies outside its minutes."},
        {"a half cut short",
         {halves[0], cutShort},
         no,
         "A part of the day's levels is damaged or lies outside its minutes."},
        {"halves of other bands",
         {halves[0], otherBands},
         no,
         "The parts of the day's levels were computed with different settings."},
        // What a part told of its day wins over the levels of the others.
        {"a half that failed", {current, halves[0], failed}, no, "DEPLOY.003: cannot be read"},
        {"a half that found the file current", {halves[0], current}, hl::DayOutcome::Current, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        // The cases share one path, which works because none of them writes to it.
        EXPECT_EQ(hl::levelsDayFromParts(d, day.dayStart, settings(), path, c.parts, &error),
                  c.outcome)
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // This holds for the Current case too: the outcome is taken from the part's word, without
        // a file at the path.
        EXPECT_FALSE(fixtures::exists(path)) << c.name;
    }
}

TEST(LevelsParts, AClusterCutsDaysOnlyWhenTheyAreTooFewForItsThreads) {
    struct Case {
        std::size_t days, threads;
        int minutes;
    };
    // The values fit 16 parts for each thread, shared among the days and rounded up to whole
    // hours. Three days on two threads want 32 parts, so 11 a day of about 131 minutes, which
    // becomes 180.
    const Case cases[] = {
        {0, 4, 1440}, {64, 4, 1440}, {1000, 4, 1440}, // days enough: whole days
        {63, 4, 720},                                 // two parts a day
        {7, 4, 180},                                  // 64 parts wanted: 10 a day, of 3 hours
        {3, 2, 180},  {1, 1, 120},                    // 16 parts of 1.5 hours: 2 hours
        {1, 64, 60},                                  // never less than an hour
        {5, 0, 360},                                  // no threads counted: one
    };
    for (const Case& c : cases)
        EXPECT_EQ(hl::clusterPartMinutes(c.days, c.threads), c.minutes)
            << c.days << " days, " << c.threads << " threads";
}

TEST_F(DeploymentLevels, ADaysKeyFollowsWhatItsLevelsDependOn) {
    const hl::Deployment d = scan(data.path());
    const hl::LevelsSettings base = settings();
    const std::vector<hl::LevelsDay> days = hl::levelsDays(d, base, out.path(), "test");
    ASSERT_EQ(days.size(), 3u);
    // Takes the dates and paths from the first scan but builds each day anew with the settings
    // given, so that a changed window alters the minutes a day covers and through them its key.
    const auto keys = [&](const hl::Deployment& deployment, const hl::LevelsSettings& s) {
        std::vector<std::string> all;
        for (const hl::LevelsDay& day : days)
            all.push_back(hl::dayFileKey(deployment, hl::levelsDay(day.dayStart, s, day.path), s));
        return all;
    };
    hl::LevelsSettings channel = base, calibrated = base, window = base, named = base;
    channel.channel = 2;
    calibrated.calibration = *hl::Calibration::make({{}, {}, -170.0, {}, ""}, nullptr);
    // 00:01:30 on the second day. The first day falls wholly outside the window and the second
    // loses its opening, so both keys change; the third day is untouched.
    window.from = kT0 + 86400 + 90;
    named.name = "another";
    named.history = "another command line";
    // The keys after a change, each compared with those just before it.
    const auto with = [&](const hl::LevelsSettings& s) {
        // Keeps its own copy of the settings, because it is called after this lambda has returned,
        // and scans when called rather than when the table is built.
        return [&, s] { return keys(scan(data.path()), s); };
    };
    // A file touched changes the key of its day only. The first file begins the run whose sample
    // times the second day's files count on from: made to start a second later, it changes the
    // second day's key too.
    const auto touched = [&] {
        // Leaves the access time alone and sets the modification time to one second after the
        // epoch. The contents stay the same, so the time by itself must change the key.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, data.file("DEPLOY.004").c_str(), times, 0), 0);
        return keys(scan(data.path()), base);
    };
    const auto startsLater = [&] {
        std::filesystem::remove(data.file("DEPLOY.001"));
        // One second later and one second shorter, the file still ends at 86300, where DEPLOY.002
        // begins, so the run stays whole and just its start moves.
        levelstest::writePieces(data.path(), kRate, 2, {{"DEPLOY.001", 86400 - 299, 199}}, signal);
        return keys(scan(data.path()), base);
    };
    struct Case {
        const char* name;
        // Kept as a function so that a change to the files happens at its turn in the loop, after
        // the keys before it were taken.
        std::function<std::vector<std::string>()> change;
        std::vector<bool> changed;
    };
    const Case cases[] = {
        {"nothing", with(base), {false, false, false}},
        {"channel 2", with(channel), {true, true, true}},
        {"a calibration", with(calibrated), {true, true, true}},
        {"a window from the second day's second minute", with(window), {true, true, false}},
        {"another name and command line", with(named), {false, false, false}},
        {"the third day's file touched", touched, {false, false, true}},
        {"the first file starting later", startsLater, {true, true, false}},
    };
    for (const Case& c : cases) {
        // Taken afresh for each case, since the changes to files last: the touched file stays
        // touched while the first file is replaced.
        const std::vector<std::string> before = keys(scan(data.path()), base);
        const std::vector<std::string> after = c.change();
        for (std::size_t i = 0; i < days.size(); ++i)
            EXPECT_EQ(after[i] != before[i], c.changed[i]) << c.name << ", day " << i;
    }
}

TEST_F(DeploymentLevels, AFileChangedAfterTheScanFailsOnlyItsDay) {
    const hl::Deployment d = scan(data.path());
    // Four bytes more than the scan saw, added after it, so the deployment in memory no longer
    // matches the disk.
    std::ofstream(data.file("DEPLOY.004"), std::ios::app) << "more";
    std::vector<std::pair<std::string, std::string>> reports;
    hl::NoProgress progress;
    // The percentiles are asked for here, to see how they cope with a day that fails.
    const hl::LevelsSummary summary = hl::deploymentLevels(
        d, settings(), {out.path(), "test", true}, 2,
        [&](const std::string& file, const std::string& text) { reports.emplace_back(file, text); },
        progress);
    EXPECT_EQ(summary.written, 2u);
    EXPECT_EQ(summary.failed, 1u);
    // The failed day is reported first and the percentiles that miss it second; the checks below
    // rely on this order.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].first, out.file("test_20030216.nc"));
    EXPECT_EQ(reports[0].second,
              data.file("DEPLOY.004") +
                  ": The file changed after the deployment was read; read it again.");
    // The percentiles are made from the other days, and say so.
    EXPECT_EQ(reports[1],
              std::pair(out.file("test_percentiles.csv"),
                        std::string("The percentiles leave out the 1 day that failed.")));
    // The failed day leaves no file behind, while both percentile products are still made.
    EXPECT_EQ(fixtures::namesIn(out.path()),
              (std::vector<std::string>{"test_20030214.nc", "test_20030215.nc",
                                        "test_percentiles.csv", "test_percentiles.png"}));
}

TEST(LevelsNames, PrefixesAndDayFiles) {
    const std::pair<std::string, std::string> prefixes[] = {
        {"data/deployment/", "deployment"},
        {"data/deployment", "deployment"},
        {"/archive/2003/DEPLOY.001", "DEPLOY.001"},
        {"/", "levels"},
    };
    for (const auto& [path, prefix] : prefixes)
        EXPECT_EQ(hl::levelsPrefixFor(path), prefix) << path;
    // A dot has no name of its own to offer, so the prefix is that of the directory it stands for.
    EXPECT_EQ(hl::levelsPrefixFor("."), std::filesystem::current_path().filename().string());
    // A file named alone gives its stem, a directory its whole name.
    fixtures::TempDir dir;
    // Both names carry an extension and differ in what they are on disk, so they have to exist
    // before the prefix is asked for.
    fixtures::writeFile(dir.file("DAY.DAT"), {1});
    std::filesystem::create_directory(dir.file("site.07"));
    EXPECT_EQ(hl::levelsPrefixFor(dir.file("DAY.DAT")), "DAY");
    EXPECT_EQ(hl::levelsPrefixFor(dir.file("site.07")), "site.07");
    EXPECT_EQ(hl::dayFileName(hl::levelsPrefixFor(dir.file("DAY.DAT")), 1045180800),
              "DAY_20030214.nc");
    // The prefix begins a file name inside the output directory, so an empty one, a directory
    // reference or one with a slash is refused.
    for (const std::string bad : {"", ".", "..", "a/b"})
        EXPECT_TRUE(hl::levelsPrefixProblem(bad)) << bad;
    EXPECT_FALSE(hl::levelsPrefixProblem("site 7, 2003"));
    EXPECT_EQ(hl::dayFileName("x", kDay + 86400), "x_20030215.nc");
    // A slash is added just where it is missing, and the current directory adds nothing to the
    // name.
    EXPECT_EQ(hl::inDirectory("out", "x.nc"), "out/x.nc");
    EXPECT_EQ(hl::inDirectory("out/", "x.nc"), "out/x.nc");
    EXPECT_EQ(hl::inDirectory(".", "x.nc"), "x.nc");
}

} // namespace
