// haru levels run as a process over generated deployments: what file boundaries, gaps and the
// number of threads change (or do not), reruns, failing days, calibration, the window of
// minutes, the files as ncdump shows them and the percentile outputs.
#include "analysis/level_statistics.h"
#include "nc_reader.h"
#include "signal_deployment.h"
#include "support/fixtures.h"
#include "tool/run_tool.h"

#include <cairo.h>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using levelstest::kT0;
using levelstest::Piece;
using levelstest::Reader;

// Piece starts are given in seconds from kT0, midnight at the start of 2003-02-14, so adding
// multiples of this moves a recording into a later day file: kDaySeconds + 3600 is 01:00 on
// 2003-02-15, which belongs to x_20030215.nc.
constexpr double kDaySeconds = 86400;

// Bytes are compared because minutes without a recording hold NaN, and NaN is unequal to itself:
// vector equality would fail on two identical day files. The sizes are compared first, so memcmp
// never reads past the shorter vector.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// One minute's levels out of the flat psd array, which is stored minute after minute with the
// bands side by side. With 51 bands, minute 2 is elements 102 to 152. The caller must keep (minute
// + 1) * bands within the array; nothing is checked here.
std::vector<float> row(const std::vector<float>& psd, std::size_t bands, std::size_t minute) {
    return {psd.begin() + std::ptrdiff_t(minute * bands),
            psd.begin() + std::ptrdiff_t((minute + 1) * bands)};
}

// GoogleTest builds a new fixture for every test, so each starts with its own directory. Within
// one test, recordings and outputs share that directory and need distinct names, unless a test
// means to write over an earlier output.
class LevelsCommand : public ::testing::Test {
  protected:
    // A directory of recordings of the signal.
    std::string deployment(const std::string& name, int rate, unsigned channels,
                           const std::vector<Piece>& pieces, const levelstest::Signal& signal) {
        const std::string path = dir.file(name);
        std::filesystem::create_directories(path);
        levelstest::writePieces(path, rate, channels, pieces, signal);
        return path;
    }
    // haru levels without a catalogue, its files named x_YYYYMMDD.nc in `out`.
    tooltest::Run levels(const std::string& out, std::vector<std::string> args,
                         const tooltest::RunOptions& options = {}) {
        // The fixed arguments come before the test's own. The tests of the history attribute spell
        // out the command line in exactly this order, so a change here has to be made in their
        // expected texts too.
        std::vector<std::string> all = {"levels", "--no-catalog", "-o", out, "--prefix", "x"};
        all.insert(all.end(), args.begin(), args.end());
        return tooltest::haru(all, options);
    }
    // The leading x is the --prefix that levels() passes; the two must stay the same. `date` is
    // the UTC day as YYYYMMDD.
    std::string dayFile(const std::string& out, const char* date) const {
        return out + "/x_" + date + ".nc";
    }
    // Parent of everything a test writes: recordings, day files, tables and metadata files.
    fixtures::TempDir dir;
};

// Both deployments draw on the same signal over the same span, from 10 s to 610 s, so whatever
// differs between the two day files can come from the cuts alone.
TEST_F(LevelsCommand, FileBoundariesInsideAContinuousRunChangeNothing) {
    // At 200 Hz a sample lasts 5 ms, so the first cut piece of 77.015 s is exactly 15403 samples
    // and ends at 87.015 s. That time is no whole hundredth, which is what makes the rounding of
    // the header matter.
    constexpr int kRate = 200;
    const auto signal = levelstest::noise(3000, 1);
    // The same ten minutes as one file and as three, cut inside minutes 1 and 6; the later
    // headers' start times are rounded to the hundredth, and the run's sample times are not.
    const std::string whole = deployment("whole", kRate, 1, {{"DEPLOY.001", 10, 600}}, signal);
    const std::string cut = deployment(
        "cut", kRate, 1,
        {{"DEPLOY.001", 10, 77.015}, {"DEPLOY.002", 87.015, 300}, {"DEPLOY.003", 387.015, 222.985}},
        signal);
    for (const auto& [data, out] : {std::pair{whole, dir.file("one")}, {cut, dir.file("three")}}) {
        const auto run = levels(out, {data});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const Reader one(dayFile(dir.file("one"), "20030214"));
    const Reader three(dayFile(dir.file("three"), "20030214"));
    // Most minutes of the day have no recording and hold NaN in psd, hence the comparison by bits.
    // The times hold no NaN and can be compared as values.
    for (const char* name : {"psd", "effort"})
        EXPECT_TRUE(sameBits(one.all<float>(name), three.all<float>(name))) << name;
    EXPECT_EQ(one.all<double>("time"), three.all<double>("time"));
    // The paths are joined by line feeds in order of time, with none after the last.
    EXPECT_EQ(three.global("source_files"),
              cut + "/DEPLOY.001\n" + cut + "/DEPLOY.002\n" + cut + "/DEPLOY.003");
}

// The first two files join at 110 s, while 40 s are missing between 260 and 300 s. The converted
// files must therefore keep the start times as well as the samples, or the effort of minute 4
// would change.
TEST_F(LevelsCommand, ADeploymentConvertedToFlacOrWavHasTheSameLevels) {
    constexpr int kRate = 400;
    const std::string haru =
        deployment("haru", kRate, 1,
                   {{"DEPLOY.001", 10, 100}, {"DEPLOY.002", 110, 150}, {"DEPLOY.003", 300, 90}},
                   levelstest::noise(3000, 3));
    ASSERT_EQ(levels(dir.file("out-haru"), {haru}).status, 0);
    const Reader expected(dayFile(dir.file("out-haru"), "20030214"));
    for (const char* format : {"flac", "wav"}) {
        // The converted files get a directory of their own, so that the run over it reads one
        // format and does not meet the original recordings.
        const std::string converted = dir.file(format);
        std::filesystem::create_directories(converted);
        const auto convert =
            tooltest::haru({"convert", "-q", "--to", format, haru + "/DEPLOY.001",
                            haru + "/DEPLOY.002", haru + "/DEPLOY.003", converted});
        ASSERT_EQ(convert.status, 0) << convert.err;
        const std::string out = dir.file(std::string("out-") + format);
        const auto run = levels(out, {converted});
        ASSERT_EQ(run.status, 0) << run.err;
        const Reader got(dayFile(out, "20030214"));
        // Equality to the last bit, not within a tolerance: the samples must come back from either
        // format unchanged.
        for (const char* name : {"psd", "effort"})
            EXPECT_TRUE(sameBits(got.all<float>(name), expected.all<float>(name)))
                << format << " " << name;
        EXPECT_EQ(got.all<double>("time"), expected.all<double>("time")) << format;
    }
}

// The full and the gapped deployment use one signal, so a minute recorded whole in both must give
// identical levels, however many files it is read from.
TEST_F(LevelsCommand, AGapLowersTheEffortOfItsMinutesAndLeavesTheOthersAlone) {
    constexpr int kRate = 200;
    const auto signal = levelstest::noise(3000, 2);
    const std::string full = deployment("full", kRate, 1, {{"A.001", 0, 480}}, signal);
    // Gaps from 150 to 155 s (inside minute 2) and from 300 to 370 s (all of minute 5, part of
    // minute 6).
    const std::string gapped = deployment(
        "gapped", kRate, 1, {{"A.001", 0, 150}, {"A.002", 155, 145}, {"A.003", 370, 110}}, signal);
    ASSERT_EQ(levels(dir.file("full_out"), {full}).status, 0);
    ASSERT_EQ(levels(dir.file("gapped_out"), {gapped}).status, 0);
    const Reader f(dayFile(dir.file("full_out"), "20030214"));
    const Reader g(dayFile(dir.file("gapped_out"), "20030214"));
    const std::size_t bands = g.dim("frequency");
    const std::vector<float> fullPsd = f.all<float>("psd"), gappedPsd = g.all<float>("psd");
    const std::vector<float> effort = g.all<float>("effort");
    // A day file written without --from or --to has a row for each of the day's 1440 minutes,
    // though just eight minutes are recorded here.
    ASSERT_EQ(effort.size(), 1440u);
    // Seconds recorded in minutes 0 to 8. Minute 2 loses 150 to 155 s and keeps 55. Minute 5 lies
    // wholly in the second gap. Minute 6 starts at 360 s but is recorded from 370 s, which leaves
    // 50. The recording ends at 480 s, so minute 8 has none.
    const float expected[] = {60, 60, 55, 60, 60, 0, 50, 60, 0};
    for (std::size_t m = 0; m < std::size(expected); ++m)
        EXPECT_EQ(effort[m], expected[m]) << "minute " << m;
    for (const std::size_t m : {0, 1, 3, 4, 7})
        EXPECT_TRUE(sameBits(row(fullPsd, bands, m), row(gappedPsd, bands, m))) << "minute " << m;
    // Minute 2 is computed from 55 s instead of 60, so its levels must differ. This also shows
    // that the comparison above can tell two rows apart.
    EXPECT_FALSE(sameBits(row(fullPsd, bands, 2), row(gappedPsd, bands, 2)));
    // A minute with no effort has NaN in every band, not a very low level: minute 5 in the gap,
    // minute 8 after the end and 1439, the last of the day.
    for (const std::size_t m : {5, 8, 1439})
        for (const float level : row(gappedPsd, bands, m))
            ASSERT_TRUE(std::isnan(level)) << "minute " << m;
}

// The recordings cross both midnights: the first runs from 400 s before 2003-02-15 to 400 s after
// it, the second from 100 s before 2003-02-16 to 200 s after it. That makes three day files, the
// middle one fed by both recordings.
TEST_F(LevelsCommand, TheNumberOfThreadsChangesNoBit) {
    const std::string data = deployment(
        "data", 200, 2,
        {{"DEPLOY.001", kDaySeconds - 400, 800}, {"DEPLOY.002", 2 * kDaySeconds - 100, 300}},
        levelstest::noise(2000, 3));
    const std::string out = dir.file("out"), first = dir.file("first");
    // Files made at other times differ in date_created alone, which SOURCE_DATE_EPOCH fixes.
    tooltest::RunOptions epoch;
    // Seconds since 1970; this value is 2023-11-14 22:13:20 UTC, the date_created expected below.
    epoch.environment = {"SOURCE_DATE_EPOCH=1700000000"};
    ASSERT_EQ(levels(out, {"-j", "1", "--channel", "2", data}, epoch).status, 0);
    // Both runs write to the same path and the first result is moved aside afterwards. The history
    // holds the output path, so two different directories would make the files differ in their
    // bytes.
    std::filesystem::rename(out, first);
    // The thread option is spelled and placed differently from the first run, as --jobs=8 after
    // the channel instead of -j 1 before it. Both forms must drop out of the history for the files
    // to be equal.
    const auto run = levels(out, {"--channel", "2", "--jobs=8", data}, epoch);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* date : {"20030214", "20030215", "20030216"}) {
        const fixtures::Bytes a = fixtures::readFile(dayFile(first, date)),
                              b = fixtures::readFile(dayFile(out, date));
        // Two empty buffers would compare equal, so the content is checked first.
        EXPECT_FALSE(a.empty()) << date;
        EXPECT_TRUE(a == b) << date;
    }
    EXPECT_EQ(Reader(dayFile(out, "20030215")).global("date_created"), "2023-11-14T22:13:20.00Z");
    // The history keeps the command line, less the number of threads.
    EXPECT_EQ(Reader(dayFile(out, "20030215")).global("history"),
              "haru levels --no-catalog -o " + out + " --prefix x --channel 2 " + data);
}

// The steps run in order over one output directory, and each is judged against the files the step
// before it left. Inserting, removing or moving a step changes what the following ones should
// expect.
TEST_F(LevelsCommand, ARerunLeavesCurrentDaysAloneAndRewritesWhatChanged) {
    const auto signal = levelstest::noise(2000, 4);
    // One recording a day, each at 01:00, so a change to one file concerns one day file.
    const std::string data = deployment("data", 100, 1,
                                        {{"DEPLOY.001", 3600, 60},
                                         {"DEPLOY.002", kDaySeconds + 3600, 60},
                                         {"DEPLOY.003", 2 * kDaySeconds + 3600, 60}},
                                        signal);
    const std::string out = dir.file("out");
    const char* dates[] = {"20030214", "20030215", "20030216"};
    // Identifies each day file by its inode and modification time in nanoseconds. A file replaced
    // by another shows in the inode, one written over in place shows in the time; a day left alone
    // keeps both.
    const auto stamps = [&] {
        std::vector<std::pair<ino_t, int64_t>> all;
        for (const char* date : dates) {
            struct stat s {};
            EXPECT_EQ(::stat(dayFile(out, date).c_str(), &s), 0) << date;
            // Present times are about 1.7e18 ns, within the 9.2e18 that int64_t holds.
            all.emplace_back(s.st_ino, int64_t(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec);
        }
        return all;
    };
    // One run of the command, with what is changed before it and what it should report and
    // rewrite.
    struct Step {
        const char* name;
        std::vector<std::string> args;
        bool addFileOnTheLastDay;
        // Standard output up to the directory; the loop appends " in ", the output path and a line
        // feed.
        std::string summary;
        // One flag for each entry of `dates`, in that order. The first step's flags are not
        // compared, as there is nothing earlier to compare with.
        std::vector<bool> rewritten;
        std::string metadata = {};        // written to a file given as --metadata
        bool rewriteFirstInPlace = false; // new samples, the size and modification time kept
    };
    const std::string replaced3 =
        "3 day files written (3 replacing files made from other recordings or settings)";
    // A day counts as current while both its recordings and its settings are the same. Repeating a
    // calibration therefore rewrites nothing, while a new title alone rewrites all three days
    // although no level changes. --force rewrites current days too, and these are not counted as
    // replacing files made from other settings.
    const Step steps[] = {
        {"first run", {}, false, "3 day files written", {true, true, true}},
        {"nothing changed", {}, false, "0 day files written, 3 up to date", {false, false, false}},
        {"a file more on the last day",
         {},
         true,
         "1 day file written (1 replacing a file made from other recordings or settings), 2 up "
         "to date",
         {false, false, true}},
        {"the first file rewritten in place",
         {},
         false,
         "1 day file written (1 replacing a file made from other recordings or settings), 2 up "
         "to date",
         {true, false, false},
         {},
         true},
        {"--force", {"--force"}, false, "3 day files written", {true, true, true}},
        {"another calibration",
         {"--end-to-end", "170"},
         false,
         "3 day files written (3 replacing files made from other recordings or settings)",
         {true, true, true}},
        {"the same calibration again",
         {"--end-to-end", "170"},
         false,
         "0 day files written, 3 up to date",
         {false, false, false}},
        {"a metadata file's calibration",
         {},
         false,
         replaced3,
         {true, true, true},
         "calibration: {sensitivity: -170}\n"},
        {"its calibration changed",
         {},
         false,
         replaced3,
         {true, true, true},
         "calibration: {sensitivity: -175}\n"},
        {"the same file again",
         {},
         false,
         "0 day files written, 3 up to date",
         {false, false, false},
         "calibration: {sensitivity: -175}\n"},
        {"its title changed",
         {},
         false,
         replaced3,
         {true, true, true},
         "title: Pier\ncalibration: {sensitivity: -175}\n"},
    };
    std::vector<std::pair<ino_t, int64_t>> before;
    for (const Step& step : steps) {
        // The added recording starts at 02:00 on 2003-02-16, an hour after that day's first one,
        // so the other two days keep their inputs.
        if (step.addFileOnTheLastDay)
            levelstest::writePieces(data, 100, 1, {{"DEPLOY.004", 2 * kDaySeconds + 7200, 60}},
                                    signal);
        // Changes samples while keeping what a quick check would look at, the size and the
        // modification time. The day must be rewritten nevertheless, so these two alone cannot
        // decide whether it is current.
        if (step.rewriteFirstInPlace) {
            const std::string first = data + "/DEPLOY.001";
            struct stat kept {};
            ASSERT_EQ(::stat(first.c_str(), &kept), 0);
            // Opened without O_TRUNC, so the length of the file stays as it is.
            const int fd = ::open(first.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            const std::vector<char> other(4096, 0x55);
            // Bytes 1024 to 5119 are overwritten. The recording has 60 s at 100 Hz, 6000 samples,
            // so even at one byte a sample the write ends inside the file and does not lengthen
            // it.
            ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 1024), ssize_t(other.size()));
            // The old times are put back after the write, because the write itself sets a new
            // modification time.
            const timespec times[2] = {kept.st_atim, kept.st_mtim};
            ASSERT_EQ(::futimens(fd, times), 0);
            ::close(fd);
        }
        std::vector<std::string> args = step.args;
        if (!step.metadata.empty()) {
            // The stream is a temporary that is closed at the end of the statement, so the text is
            // on disk before haru starts. Every step writes the same path, replacing the previous
            // content; what changes is the content, not the argument.
            std::ofstream(dir.file("meta.yaml")) << step.metadata;
            args.insert(args.end(), {"--metadata", dir.file("meta.yaml")});
        }
        args.push_back(data);
        const auto run = levels(out, args);
        ASSERT_EQ(run.status, 0) << step.name << ": " << run.err;
        // Replaced files are announced in the summary on standard output, not as warnings.
        EXPECT_EQ(run.err, "") << step.name;
        EXPECT_EQ(run.out, step.summary + " in " + out + "\n") << step.name;
        const auto after = stamps();
        // Empty before the first step, when no earlier stamps exist. Afterwards a changed stamp
        // must match the step's flag both ways: a day rewritten needlessly fails just as one left
        // stale does.
        if (!before.empty()) {
            for (std::size_t d = 0; d < 3; ++d)
                EXPECT_EQ(after[d] != before[d], step.rewritten[d])
                    << step.name << ", " << dates[d];
        }
        before = after;
    }
}

// One metadata file is used three times: alone, with a sensitivity on the command line that
// overrides its own, and by haru timeline, which prints it as a heading.
TEST_F(LevelsCommand, AMetadataFileGoesIntoTheDaysAndTheTimeline) {
    const std::string data =
        deployment("data", 200, 1, {{"DEPLOY.001", 600, 120}}, levelstest::noise(1000, 12));
    const std::string meta = dir.file("meta.yaml");
    std::ofstream(meta) << "title: Monterey Bay hydrophone, deployment 7\n"
                           "summary: Ambient sound.\nproject: Soundscapes\ninstitution: MBARI\n"
                           "creator_name: A. Person\ncreator_email: a.person@example.org\n"
                           "license: CC-BY-4.0\nid: mb-dep7\nnaming_authority: org.example\n"
                           "platform: mooring\ninstrument: icListen HF\n"
                           "position: {latitude: 36.71, longitude: -122.19}\ndepth: 890\n"
                           "calibration: {sensitivity: -170, full_scale: 2}\n";
    const std::string out = dir.file("out"), over = dir.file("over");
    auto run = levels(out, {"--metadata", meta, data});
    ASSERT_EQ(run.status, 0) << run.err;
    // The command line wins over the file: its sensitivity, the file's full scale.
    run = levels(over, {"--metadata", meta, "--sensitivity", "-160", data});
    ASSERT_EQ(run.status, 0) << run.err;

    const Reader nc(dayFile(out, "20030214"));
    // The title is put together from the file's title and the day. The time coverage is the whole
    // day, although just two minutes of it are recorded.
    for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
             {"title", "Hybrid millidecade spectra of Monterey Bay hydrophone, deployment 7, "
                       "2003-02-14"},
             {"project", "Soundscapes"},
             {"institution", "MBARI"},
             {"creator_name", "A. Person"},
             {"creator_email", "a.person@example.org"},
             {"license", "CC-BY-4.0"},
             {"id", "mb-dep7"},
             {"naming_authority", "org.example"},
             {"platform", "mooring"},
             {"instrument", "icListen HF"},
             {"standard_name_vocabulary", "CF Standard Name Table v79"},
             {"time_coverage_start", "2003-02-14T00:00:00.00Z"},
             {"time_coverage_end", "2003-02-15T00:00:00.00Z"},
             {"time_coverage_duration", "P1D"},
             {"time_coverage_resolution", "P60S"},
             {"geospatial_lat_units", "degrees_north"},
             {"geospatial_lon_units", "degrees_east"},
             {"geospatial_vertical_units", "m"},
             {"geospatial_vertical_positive", "down"},
             {"calibration", "full scale 2 V, gain 0 dB, sensitivity -170 dB re 1 V/µPa"}})
        EXPECT_EQ(nc.global(name), value) << name;
    // The file's summary comes first in the attribute, and the space in the searched text shows
    // that more follows it.
    EXPECT_EQ(nc.global("summary").find("Ambient sound. "), 0u);
    // Without SOURCE_DATE_EPOCH the time of creation differs from run to run, so its length alone
    // is compared with that of a full time stamp.
    EXPECT_EQ(nc.global("date_created").size(), std::string("2003-02-14T00:00:00.00Z").size());
    // A single position and depth have no extent, so the minimum equals the maximum. West
    // longitudes and depths keep the sign they have in the file.
    for (const auto& [name, value] :
         {std::pair{"geospatial_lat_min", 36.71}, std::pair{"geospatial_lat_max", 36.71},
          std::pair{"geospatial_lon_min", -122.19}, std::pair{"geospatial_lon_max", -122.19},
          std::pair{"geospatial_vertical_min", 890.0}, std::pair{"geospatial_vertical_max", 890.0}})
        EXPECT_EQ(nc.number(name), value) << name;
    // A fingerprint of the metadata is kept among the inputs and settings.
    EXPECT_NE(nc.global("haru_inputs_and_settings").find("; metadata fnv1a64 "), std::string::npos);
    const Reader overNc(dayFile(over, "20030214"));
    EXPECT_EQ(overNc.global("calibration"),
              "full scale 2 V, gain 0 dB, sensitivity -160 dB re 1 V/µPa");
    const std::vector<float> a = nc.all<float>("psd"), b = overNc.all<float>("psd");
    ASSERT_EQ(a.size(), b.size());
    // Recording starts at 600 s, so the comparison starts at row 10 (600 / 60) and stops at the
    // first NaN, which comes with minute 12 after the 120 s recorded. A sensitivity of -170 dB
    // instead of -160 dB means 10 dB more sound for the same voltage, so every level in the first
    // file is 10 dB higher.
    for (std::size_t i = 600 / 60 * nc.dim("frequency"); i < a.size() && !std::isnan(a[i]); ++i)
        ASSERT_NEAR(a[i] - b[i], 10, 1e-3) << i;

    const auto timeline = tooltest::haru({"timeline", "--no-catalog", "--metadata", meta, data});
    EXPECT_EQ(timeline.status, 0) << timeline.err;
    // The first line is the heading; what follows it, the timeline itself, is not compared.
    EXPECT_EQ(timeline.out.substr(0, timeline.out.find('\n')),
              "Monterey Bay hydrophone, deployment 7, at 36.71° N, 122.19° W, 890 m deep");
}

// With no metadata file, the position comes from the recordings' own headers, and the attributes
// span the positions of all files of the day.
TEST_F(LevelsCommand, PositionTagsOfTheRecordingsGiveTheirExtent) {
    // Position-tag files: one channel of bytes at 100 Hz (their longitudes lie west of 80° W).
    const std::string data = dir.file("tags");
    std::filesystem::create_directories(data);
    // Latitude and longitude stand in the tag as 45N125W and 46N124W. Day 045 of the year 99 is 14
    // February 1999, hence the name of the day file below. The second file starts ten minutes
    // after the first.
    const std::pair<const char*, const char*> files[] = {{"H0145N125W", "99 045:00:00:00:00"},
                                                         {"H0246N124W", "99 045:00:10:00:00"}};
    for (std::size_t f = 0; f < 2; ++f) {
        fixtures::Bytes bytes = fixtures::tagHeader(files[f].first, files[f].second);
        // 600 s at 100 Hz, one byte a sample, so the first file ends where the second begins. The
        // remainder of 61 gives bytes from 98 to 158, centred on 128, the same on every run.
        for (std::size_t i = 0; i < 100 * 600; ++i)
            bytes.push_back((unsigned char)(128 + int((i * 7919 + f) % 61) - 30));
        fixtures::writeFile(data + "/TAG.00" + std::to_string(f + 1), bytes);
    }
    const std::string out = dir.file("out");
    const auto run = levels(out, {data});
    ASSERT_EQ(run.status, 0) << run.err;
    const Reader nc(dayFile(out, "19990214"));
    EXPECT_EQ(nc.number("geospatial_lat_min"), 45);
    EXPECT_EQ(nc.number("geospatial_lat_max"), 46);
    // West is negative, so the minimum is the westernmost longitude: -125, from the first file.
    EXPECT_EQ(nc.number("geospatial_lon_min"), -125);
    EXPECT_EQ(nc.number("geospatial_lon_max"), -124);
    // What neither the recordings nor a metadata file tells is left out of the day file, not
    // written as zero or as an empty text.
    EXPECT_FALSE(nc.hasGlobal("geospatial_vertical_min"));
    EXPECT_FALSE(nc.hasGlobal("id"));
}

// 2003-02-15 holds a recording at 100 Hz at 01:00 and one at 200 Hz at noon, which cannot share
// one day file. The days around it have a single rate each, 100 Hz before and 200 Hz after.
TEST_F(LevelsCommand, ADayThatFailsIsReportedAndTheOthersAreWritten) {
    const std::string data = dir.file("data");
    std::filesystem::create_directories(data);
    const auto signal = levelstest::noise(2000, 5);
    // Each call of writePieces takes one rate, so two calls fill the same directory.
    levelstest::writePieces(data, 100, 1, {{"A.001", 3600, 60}, {"A.002", kDaySeconds + 3600, 60}},
                            signal);
    levelstest::writePieces(
        data, 200, 1, {{"A.003", kDaySeconds + 43200, 60}, {"A.004", 2 * kDaySeconds + 3600, 60}},
        signal);
    const std::string out = dir.file("out");
    const auto run = levels(out, {data});
    // One failed day is enough for status 1, even though the others are written.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "haru: " + dayFile(out, "20030215") +
                           ": The sample rate changes from 100 Hz to 200 Hz at 2003-02-15 "
                           "12:00:00.00 UTC (" +
                           data + "/A.003); the levels of one day are computed at one rate.\n");
    EXPECT_EQ(run.out, "2 day files written, 1 failed in " + out + "\n");
    // The failed day leaves nothing behind under any name, neither a partial day file nor a
    // temporary one.
    EXPECT_EQ(fixtures::namesIn(out), (std::vector<std::string>{"x_20030214.nc", "x_20030216.nc"}));
    EXPECT_EQ(Reader(dayFile(out, "20030216")).number("sample_rate"), 200);
}

// A sine with amplitude 1 has the mean square 1/2, or -3.01 dB. Subtracting a sensitivity of -170
// dB gives 166.99 dB. The other cases shift this: 10 dB of gain before the recorder takes off 10,
// a full scale of 2 V adds 6.02 and half the amplitude takes off 6.02.
TEST_F(LevelsCommand, ACalibratedSineHasItsSoundPressureLevel) {
    constexpr int kRate = 8000;
    // A full-scale 1 kHz sine on channel 1 and one of half the amplitude on channel 2.
    const std::string data = deployment("data", kRate, 2, {{"DEPLOY.001", 0, 60}},
                                        levelstest::sine(kRate, 1000, {32767, 16384}));
    const std::string table = dir.file("sensitivity.csv");
    // The same -170 dB at both ends of the table, 0 Hz and the Nyquist frequency of 4000 Hz, so
    // the table must give the result of the plain number.
    std::ofstream(table) << "frequency_hz,sensitivity_db\n0,-170\n4000,-170\n";
    struct Case {
        std::vector<std::string> args;
        // Compared within 0.01 dB, which allows for 32767 and 16384 not being exactly the full
        // scale and its half.
        double expectedDb; // broadband, from the minute's bands
        const char* unit;
    };
    const Case cases[] = {
        {{"--full-scale", "1", "--sensitivity", "-170"}, 166.99, "dB re 1 µPa²/Hz"},
        {{"--sensitivity", "-170", "--gain", "10"}, 156.99, "dB re 1 µPa²/Hz"},
        {{"--sensitivity", "-170", "--full-scale", "2"}, 173.01, "dB re 1 µPa²/Hz"},
        {{"--end-to-end", "170"}, 166.99, "dB re 1 µPa²/Hz"},
        {{"--sensitivity-table", table}, 166.99, "dB re 1 µPa²/Hz"},
        {{"--sensitivity", "-170", "--channel", "2"}, 160.97, "dB re 1 µPa²/Hz"},
        {{}, -3.01, "dB re 1 FS²/Hz"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Every case writes the same day file, and --force has it computed anew each time.
        args.insert(args.end(), {"--force", data});
        const std::string out = dir.file("out");
        const auto run = levels(out, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Reader r(dayFile(out, "20030214"));
        const std::vector<double> lower = r.all<double>("frequency_lower"),
                                  upper = r.all<double>("frequency_upper");
        const std::vector<float> psd = r.all<float>("psd");
        // The levels are densities per hertz, so each is turned back into power and multiplied by
        // the width of its band before summing. The index runs over the first row of psd, minute
        // 0, which the recording fills completely.
        double power = 0;
        for (std::size_t b = 0; b < lower.size(); ++b)
            power += std::pow(10.0, psd[b] / 10) * (upper[b] - lower[b]);
        EXPECT_NEAR(10 * std::log10(power), c.expectedDb, 0.01) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.text(r.var("psd"), "units"), c.unit);
        // The sensitivity variable goes with a calibration. The last case has no arguments, and
        // its levels stay relative to full scale.
        EXPECT_EQ(r.has("sensitivity"), !c.args.empty());
    }
}

// The window is from 06:00:30 to 07:00 UTC on 2003-02-15, as 16:00+09:00 is 07:00 UTC. Recordings
// lie on the days before and after too, and on the chosen day from 05:00 to 08:00, so the window
// and not the data sets the limits.
TEST_F(LevelsCommand, FromAndToChooseTheDaysAndTheirMinutes) {
    const std::string data = deployment("data", 20, 1,
                                        {{"A.001", 3600, 600},
                                         {"A.002", kDaySeconds + 5 * 3600, 3 * 3600},
                                         {"A.003", 2 * kDaySeconds + 3600, 600}},
                                        levelstest::noise(1000, 6));
    const std::string out = dir.file("out");
    const auto run =
        levels(out, {"--from", "2003-02-15T06:00:30Z", "--to", "2003-02-15T16:00+09:00", data});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fixtures::namesIn(out), std::vector<std::string>{"x_20030215.nc"});
    const Reader r(dayFile(out, "20030215"));
    // Every minute that overlaps the window, each whole: 06:00 to 06:59.
    const std::vector<double> time = r.all<double>("time");
    // Rows are written for the window's minutes, not for all 1440 of the day. The minute beginning
    // at 07:00 is left out, since --to is where the window ends.
    ASSERT_EQ(time.size(), 60u);
    EXPECT_EQ(time.front(), kT0 + kDaySeconds + 6 * 3600);
    EXPECT_EQ(r.global("time_coverage_start"), "2003-02-15T06:00:00.00Z");
    EXPECT_EQ(r.global("time_coverage_end"), "2003-02-15T07:00:00.00Z");
    // The first minute has its full 60 s although the window opens 30 s into it: the window
    // chooses minutes and does not cut them.
    for (const float effort : r.all<float>("effort"))
        EXPECT_EQ(effort, 60);

    // The recordings begin at 01:00, after this window has closed. The message gives the
    // deployment's extent, whose end is the last recording's start at 01:00 on 2003-02-16 plus its
    // 600 s.
    const auto outside = levels(dir.file("none"), {"--to", "2003-02-14T00:30Z", data});
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(outside.out, "");
    EXPECT_EQ(outside.err,
              "haru: No recorded time to 2003-02-14 00:30:00.00 UTC; the deployment runs from "
              "2003-02-14 01:00:00.00 UTC to 2003-02-16 01:10:00.00 UTC.\n");
}

// Reads the day file with a tool that shares no code with the tests' Reader, so names, types,
// dimensions and units are seen as other netCDF users see them.
TEST_F(LevelsCommand, NcdumpShowsTheVariablesAndAttributes) {
    if (!fixtures::exists("/usr/bin/ncdump")) GTEST_SKIP() << "ncdump (netcdf-bin) is missing";
    const std::string data =
        deployment("data", 100, 1, {{"DEPLOY.001", 3600, 120}}, levelstest::noise(1000, 7));
    const std::string out = dir.file("out");
    ASSERT_EQ(levels(out, {"--sensitivity", "-170", "-q", data}).status, 0);
    // -h prints the header without the data. The quotes keep the path one word for the shell.
    std::FILE* pipe =
        ::popen(("/usr/bin/ncdump -h '" + dayFile(out, "20030214") + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string header;
    char buffer[4096];
    // A pipe may hand over its output in several parts, so reading goes on until fread returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        header.append(buffer, n);
    // pclose waits for ncdump and returns its status; 0 means that it could read the file.
    EXPECT_EQ(::pclose(pipe), 0);
    // Each text is searched for on its own, so the order of variables and attributes does not
    // matter. At 100 Hz the 51 frequencies are the whole hertz from 0 to the Nyquist frequency of
    // 50. Without a metadata title, the prefix x names the data in the title. The history keeps
    // -q, unlike the number of threads.
    for (const std::string& expected : {
             std::string("time = 1440 ;"),
             std::string("frequency = 51 ;"),
             std::string("double time(time) ;"),
             std::string("time:units = \"seconds since 1970-01-01T00:00:00Z\" ;"),
             std::string("double frequency(frequency) ;"),
             std::string("frequency:standard_name = \"sound_frequency\" ;"),
             std::string("double frequency_lower(frequency) ;"),
             std::string("double frequency_upper(frequency) ;"),
             std::string("float psd(time, frequency) ;"),
             std::string("psd:_FillValue = NaNf ;"),
             std::string("psd:units = \"dB re 1 µPa²/Hz\" ;"),
             std::string("float effort(time) ;"),
             std::string("effort:units = \"s\" ;"),
             std::string("float sensitivity(frequency) ;"),
             std::string("sensitivity:units = \"dB re 1 V/µPa\" ;"),
             std::string(":Conventions = \"CF-1.6, ACDD-1.3\" ;"),
             std::string(":title = \"Hybrid millidecade spectra of x, 2003-02-14\" ;"),
             std::string(":time_coverage_start = \"2003-02-14T00:00:00.00Z\" ;"),
             std::string(":time_coverage_end = \"2003-02-15T00:00:00.00Z\" ;"),
             std::string(":time_coverage_resolution = \"P60S\" ;"),
             std::string(":calibration = \"full scale 1 V, gain 0 dB, sensitivity -170 dB re 1 "
                         "V/µPa\" ;"),
             std::string(":source_files = \"" + data + "/DEPLOY.001\" ;"),
             std::string(":history = \"haru levels --no-catalog -o " + out +
                         " --prefix x --sensitivity -170 -q " + data + "\" ;"),
         })
        EXPECT_NE(header.find(expected), std::string::npos) << expected << "\n" << header;
}

// White noise has the same density in every band, so the whole table can be checked against one
// number worked out from the standard deviation and the sample rate.
TEST_F(LevelsCommand, PercentilesOverTheDays) {
    constexpr int kRate = 200;
    constexpr double kSigma = 3000;
    const std::string data =
        deployment("data", kRate, 1, {{"DEPLOY.001", 0, 1800}, {"DEPLOY.002", kDaySeconds, 1800}},
                   levelstest::noise(kSigma, 8));
    const std::string out = dir.file("out");
    const auto run = levels(out, {"--percentiles", "--sensitivity", "-170", data});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "2 day files written in " + out + "\npercentiles in " + out +
                           "/x_percentiles.csv and " + out + "/x_percentiles.png\n");

    const fixtures::Bytes csv = fixtures::readFile(out + "/x_percentiles.csv");
    std::istringstream table(std::string(csv.begin(), csv.end()));
    std::string line;
    std::getline(table, line);
    EXPECT_EQ(line, "frequency,p1,p5,p10,p50,p90,p95,p99,mean");
    // The standard deviation as a fraction of the 16-bit full scale, 3000 / 32768 = 0.0916.
    const double sigma = kSigma / 32768;
    // The noise power is spread evenly from 0 Hz to half the rate, which gives the one-sided
    // density 2σ²/rate. Here that is 8.38e-5, or -40.77 dB, and subtracting the sensitivity of
    // -170 dB makes it 129.23 dB.
    const double expected = 10 * std::log10(2 * sigma * sigma / kRate) + 170;
    std::vector<std::vector<double>> rows;
    while (std::getline(table, line)) {
        std::vector<double> values;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');)
            values.push_back(std::stod(field));
        // Column 0 is the frequency, 1 to 7 are the percentiles from p1 to p99 and 8 is the mean,
        // so the median is in column 4. A field that is no number makes std::stod throw and the
        // test fail.
        ASSERT_EQ(values.size(), 9u) << line;
        rows.push_back(values);
    }
    // One row for each band of the day files, with both days pooled.
    ASSERT_EQ(rows.size(), Reader(dayFile(out, "20030214")).dim("frequency"));
    // Between the 0 Hz band and the Nyquist band (neither doubled in a one-sided spectrum), every
    // band of white noise has its level; the percentiles rise with their rank.
    for (std::size_t b = 1; b + 1 < rows.size(); ++b) {
        // Compares neighbouring percentile columns, from p1 with p5 up to p95 with p99; the
        // frequency and the mean take no part in the order.
        for (std::size_t p = 2; p < 8; ++p)
            EXPECT_LE(rows[b][p - 1], rows[b][p]) << "band " << b;
        EXPECT_NEAR(rows[b][4], expected, 0.5) << "band " << b;
        EXPECT_NEAR(rows[b][8], expected, 0.5) << "band " << b;
    }
    cairo_surface_t* picture =
        cairo_image_surface_create_from_png((out + "/x_percentiles.png").c_str());
    // cairo returns a surface even when the picture cannot be read, and its status tells the two
    // apart. A missing or damaged PNG fails here.
    EXPECT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(cairo_image_surface_get_width(picture), 900);
    EXPECT_GT(cairo_image_surface_get_height(picture), 500);
    cairo_surface_destroy(picture);
}

// The tables of every hour and every day: a period's rows hold the statistics of its minutes,
// as the day file holds them; hours without a level are left out.
TEST_F(LevelsCommand, PercentilesPerHourAndPerDay) {
    // On the first day 00:00 to 00:30 and 01:10 to 01:20 are recorded, on the second 00:00 to
    // 00:15. That leaves three hours with levels, two of them partly silent at the start or the
    // end, and two days.
    const std::string data = deployment(
        "data", 100, 1,
        {{"DEPLOY.001", 0, 1800}, {"DEPLOY.002", 4200, 600}, {"DEPLOY.003", kDaySeconds, 900}},
        levelstest::noise(3000, 8));
    const struct {
        const char* by;
        // The start of a period as the table prints it, then the date of its day file and the row
        // of its first minute: 01:00 is row 60.
        std::vector<std::pair<std::string, std::pair<const char*, std::size_t>>> periods;
    } cases[] = {
        {"hour",
         {{"2003-02-14T00:00:00.00Z", {"20030214", 0}},
          {"2003-02-14T01:00:00.00Z", {"20030214", 60}},
          {"2003-02-15T00:00:00.00Z", {"20030215", 0}}}},
        {"day",
         {{"2003-02-14T00:00:00.00Z", {"20030214", 0}},
          {"2003-02-15T00:00:00.00Z", {"20030215", 0}}}},
    };
    for (const auto& c : cases) {
        const std::string out = dir.file(c.by);
        const auto run = levels(out, {"--percentiles", "--by", c.by, data});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string name = out + "/x_percentiles_by_" + c.by + ".csv";
        EXPECT_NE(run.out.find("percentiles of every " + std::string(c.by) + " in " + name + "\n"),
                  std::string::npos)
            << run.out;
        const fixtures::Bytes csv = fixtures::readFile(name);
        std::istringstream table(std::string(csv.begin(), csv.end()));
        std::string line;
        std::getline(table, line);
        EXPECT_EQ(line, "period,frequency,p1,p5,p10,p50,p90,p95,p99,mean");
        // Rows are read in the order expected: period by period, and within a period band by band.
        for (const auto& [period, where] : c.periods) {
            const Reader nc(dayFile(out, where.first));
            const std::size_t bands = nc.dim("frequency");
            const std::vector<float> psd = nc.all<float>("psd");
            // The rows a period covers, whether recorded or not. A day's first row is 0, so its
            // 1440 minutes end exactly with the file.
            const std::size_t minutes = std::string(c.by) == "hour" ? 60 : 1440;
            for (std::size_t b = 0; b < bands; ++b) {
                ASSERT_TRUE(std::getline(table, line)) << period;
                std::vector<float> levels;
                // Gathers one band over the period's minutes, a step of `bands` apart in psd.
                // Minutes without a recording go in as NaN: 50 of the 60 in the hour from 01:00.
                for (std::size_t m = where.second; m < where.second + minutes; ++m)
                    levels.push_back(psd[m * bands + b]);
                const haru::BandStatistics expected = haru::bandStatistics(levels);
                char row[256];
                // The expected numbers are printed with the table's three decimals and compared as
                // text, so no tolerance is needed. The seven percentiles are in the order of the
                // heading, p1 to p99.
                std::snprintf(row, sizeof row, ",%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f",
                              expected.percentile[0], expected.percentile[1],
                              expected.percentile[2], expected.percentile[3],
                              expected.percentile[4], expected.percentile[5],
                              expected.percentile[6], expected.mean);
                EXPECT_EQ(line.substr(0, line.find(',')), period);
                // The period has 23 characters and its comma is at index 23, so a search from 24
                // finds the comma after the frequency. The rest of the line from there, comma
                // included, is compared with `row`; the frequency itself is not.
                EXPECT_EQ(line.substr(line.find(',', period.size() + 1)), row)
                    << period << ", band " << b;
            }
        }
        // Nothing may follow the listed periods, which shows that the hours without a level have
        // no rows.
        EXPECT_FALSE(std::getline(table, line)) << line;
    }
}

// Status 2 is for a command line that can be refused by itself, status 1 for what comes to light
// when the recordings, a table or a metadata file are read.
TEST_F(LevelsCommand, RefusalsNameTheOptionAndWhatItTakes) {
    const std::string data =
        deployment("data", 100, 2, {{"DEPLOY.001", 0, 60}}, levelstest::noise(1000, 9));
    const std::string badTable = dir.file("bad.csv");
    std::ofstream(badTable) << "frequency_hz,sensitivity_db\n100,-170\n50,-171\n";
    const std::string unknownKey = dir.file("unknown.yaml"), gainOnly = dir.file("gain.yaml");
    std::ofstream(unknownKey) << "title: x\nsite: y\n";
    // A gain without a sensitivity: refused when used alone, but accepted in the last case, where
    // the command line supplies the sensitivity. The rule applies to the two sources taken
    // together.
    std::ofstream(gainOnly) << "calibration: {gain: 10}\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        // A part of the expected message. The empty text of the last case is found in any output,
        // so that case rests on its status.
        std::string err;
    };
    const Case cases[] = {
        {{"--sensitivity", "170"}, 2, "--sensitivity: '170' is not a number from -300 to 0"},
        {{"--full-scale", "0", "--sensitivity", "-170"},
         2,
         "--full-scale: '0' is not a number above 0"},
        {{"--gain", "20"}, 2, "--gain needs --sensitivity or --sensitivity-table"},
        {{"--end-to-end", "170", "--sensitivity", "-170"}, 2, "excludes --end-to-end"},
        {{"--channel", "0"}, 2, "--channel: '0' is not a whole number from 1 to 65535"},
        {{"--from", "noon"}, 2, "--from: 'noon' is not a time"},
        // An empty time is given, and is no time: never taken as one left out.
        {{"--from", ""}, 2, "--from: an empty text is not a time"},
        {{"--to", ""}, 2, "--to: an empty text is not a time"},
        {{"--from", "2003-02-15", "--to", "2003-02-14"},
         2,
         "--from 2003-02-15 is not before --to 2003-02-14"},
        {{"--prefix", "a/b"}, 2, "--prefix: 'a/b' holds a '/'"},
        {{"--channel", "3"}, 1, "haru: There is no channel 3: the recordings have 2.\n"},
        {{"--sensitivity-table", badTable}, 1, "line 3"},
        {{"--broadband", "100"}, 2, "--broadband: '100' is not a band LO-HI in Hz"},
        {{"--broadband", "10-60"},
         1,
         "The band 10-60 Hz reaches above the Nyquist frequency, 50 Hz at 100 Hz."},
        {{"--decidecades", "--by", "hour"}, 2, "--by needs --percentiles"},
        {{"--percentiles", "--by", "week"}, 2, "--by: week not in {day,hour}"},
        {{"--metadata", unknownKey}, 1, unknownKey + ": line 2: Unknown key 'site'"},
        {{"--metadata", dir.file("missing.yaml")}, 1, "Cannot read the metadata file"},
        {{"--metadata", gainOnly}, 1, "A full scale or a gain needs a hydrophone sensitivity"},
        {{"--metadata", gainOnly, "--sensitivity", "-170", "--full-scale", "2"}, 0, ""},
    };
    for (const Case& c : cases) {
        // Put together here and not by levels(), which already passes a --prefix, while one of the
        // cases tests that option itself.
        std::vector<std::string> args = {"levels", "--no-catalog", "-o", dir.file("out")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(data);
        const auto run = tooltest::haru(args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos)
            << ::testing::PrintToString(c.args) << ": " << run.err;
    }
}

} // namespace
