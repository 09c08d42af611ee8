// A HaruII deployment converted to FLAC and to WAV by haru convert --to reads as the same
// deployment: timeline, dump, extract, spectrogram and ltsa give what they give for the HaruII
// files. Folders of WAV files named by their start times (sox writes no metadata) read with
// --name-time, and a folder of HaruII, FLAC and WAV files mixed orders by time.
#include "generator.h"
#include "support/png_image.h"
#include "tool/run_tool.h"
#include "tool/sound_reading.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

using namespace deploymenttest;
using tooltest::haru;

// The plot of a picture made under another name: every pixel below the title.
constexpr int kBelowTitle = 40;

// The timeline's members as "name start end frames gap" lines, names without their extension.
std::string timelineOf(const std::string& directory, const std::vector<std::string>& extra = {}) {
    // Reduces a timeline to text that can be compared whole, so one string comparison covers
    // order, times, frame counts and gaps. Further options such as --name-time go after the
    // directory.
    std::vector<std::string> args = {"timeline", "--json", "--no-catalog", "-q", directory};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto run = haru(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        // Each output line must be one JSON object; a line that is not makes the parse throw and
        // fails the test.
        const auto j = nlohmann::json::parse(line);
        // Only the file name is kept, since the deployments compared lie in different directories.
        // Just .flac and .wav are cut off below, so DEPLOY.001 keeps its number and
        // DEPLOY.001.flac comes out equal to it.
        std::string name = std::filesystem::path(j["file"].get<std::string>()).filename().string();
        for (const std::string ext : {".flac", ".wav"})
            if (name.ends_with(ext)) name.resize(name.size() - ext.size());
        // dump() writes the JSON value as it stands, which keeps a null gap (the first member)
        // apart from a gap of 0.0.
        text += name + " " + j["start_time_utc"].get<std::string>() + " " +
                j["end_time_utc"].get<std::string>() + " " + j["frames"].dump() + " " +
                j["gap_before"].dump() + "\n";
    }
    return text;
}

bool samePlot(const std::string& a, const std::string& b) {
    // A picture that can't be read counts as different, so two failed outputs never pass as equal.
    // Sizes are compared first because the loops use x's bounds for both pictures.
    const fixtures::PngImage x(a), y(b);
    if (!x.ok() || !y.ok() || x.width() != y.width() || x.height() != y.height()) return false;
    for (int row = kBelowTitle; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            if (x.pixel(column, row) != y.pixel(column, row)) return false;
    return true;
}

// The HaruII files and their two conversions are made once and shared by the suite's tests, which
// only read them. Outputs go into the root of dir, beside the deployment directories and not in
// them, so a later scan doesn't pick them up.
class Converted : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new fixtures::TempDir;
        // Two channels: a run of two files, a gap of 6.5 s, a file overlapping the one before,
        // then a file at another rate.
        const std::vector<Recording> recordings = {{"DEPLOY.001", 0.00, 1000, 2, 10000},
                                                   {"DEPLOY.002", 10.00, 1000, 2, 10000},
                                                   {"DEPLOY.003", 26.50, 1000, 2, 10000},
                                                   {"DEPLOY.004", 36.20, 1000, 2, 5000},
                                                   {"DEPLOY.005", 41.20, 2000, 2, 10000}};
        // writeRecordings does not create its directory, so it has to exist first.
        std::filesystem::create_directories(dir->file("haru/deployment"));
        writeRecordings(dir->file("haru/deployment"), recordings);
        for (const char* format : {"flac", "wav"}) {
            std::vector<std::string> args = {"convert", "-q", "--to", format};
            for (const Recording& r : recordings)
                args.push_back(dir->file("haru/deployment/" + r.name));
            // The last argument is the output directory, after the five inputs. It is created
            // before the run, and args.back() below depends on it having been pushed last.
            args.push_back(dir->file(std::string(format) + "/deployment"));
            std::filesystem::create_directories(args.back());
            const auto run = haru(args);
            ASSERT_EQ(run.status, 0) << run.err;
        }
    }
    static void TearDownTestSuite() { delete dir; }
    static std::string deployment(const char* format) {
        return dir->file(std::string(format) + "/deployment");
    }
    static inline fixtures::TempDir* dir = nullptr;
    static constexpr const char* kFormats[] = {"flac", "wav"};
};

TEST_F(Converted, TimelineGivesTheSameMembersTimesAndFrames) {
    const std::string expected = timelineOf(deployment("haru"));
    // Anchors the expected text to a known start, 26.50 s after midnight; without it, three
    // timelines that were all empty would compare as equal.
    EXPECT_NE(expected.find("DEPLOY.003 2003-02-14T00:00:26.50Z"), std::string::npos) << expected;
    for (const char* format : kFormats)
        EXPECT_EQ(timelineOf(deployment(format)), expected) << format;
}

TEST_F(Converted, DumpAndExtractGiveTheSameSamples) {
    // These 20 s cross two file boundaries and the gap: 2 s of DEPLOY.001, 10 s of DEPLOY.002, 6.5
    // s of zeros and 1.5 s of DEPLOY.003. At 1000 Hz that is 2000 + 10000 + 6500 + 1500 = 20000
    // frames.
    const std::vector<std::string> span = {
        "--from", "2003-02-14T00:00:08Z", "--to", "2003-02-14T00:00:28Z", "--gaps", "zero"};
    auto dumpOf = [&](const char* format) {
        std::vector<std::string> args = {"dump", "--time", "--no-catalog"};
        args.insert(args.end(), span.begin(), span.end());
        args.push_back(deployment(format));
        const auto run = haru(args);
        EXPECT_EQ(run.status, 0) << format << ": " << run.err;
        return run.out;
    };
    const std::string expected = dumpOf("haru");
    // One line per frame, the zero-filled gap included.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 20000);
    for (const char* format : kFormats)
        EXPECT_EQ(dumpOf(format), expected) << format;

    auto extractOf = [&](const char* format) {
        // The format is part of the output's name, so each extract is read back from its own file.
        // All three are written as WAV, whatever the format of the deployment read.
        const std::string out = dir->file(std::string("extract-") + format + ".wav");
        std::vector<std::string> args = {"extract", "--no-catalog", "-q", "-f"};
        args.insert(args.end(), span.begin(), span.end());
        args.insert(args.end(), {deployment(format), "-o", out});
        const auto run = haru(args);
        EXPECT_EQ(run.status, 0) << format << ": " << run.err;
        return tooltest::readWithSndfile(out).frames;
    };
    const std::vector<short> samples = extractOf("haru");
    // 20000 frames of two channels, counted as single samples.
    EXPECT_EQ(samples.size(), 40000u);
    for (const char* format : kFormats)
        EXPECT_EQ(extractOf(format), samples) << format;
}

TEST_F(Converted, SpectrogramAndLtsaDrawTheSamePictures) {
    for (const char* command : {"spectrogram", "ltsa"}) {
        // Returns the path of the picture, not its content; samePlot loads the files. Both spans
        // end at 41 s, just before DEPLOY.005 starts at 41.20 s with its rate of 2000 Hz, so only
        // recordings at 1000 Hz are drawn.
        auto pictureOf = [&](const char* format) {
            const std::string out = dir->file(std::string(command) + "-" + format + ".png");
            std::vector<std::string> args = {command, "--no-catalog", "-q", "-f"};
            if (std::string(command) == "spectrogram")
                args.insert(args.end(),
                            {"--from", "2003-02-14T00:00:00Z", "--to", "2003-02-14T00:00:41Z"});
            else
                args.insert(args.end(), {"--average", "1", "--to", "2003-02-14T00:00:41Z"});
            args.insert(args.end(), {deployment(format), "-o", out});
            const auto run = haru(args);
            EXPECT_EQ(run.status, 0) << command << " " << format << ": " << run.err;
            return out;
        };
        const std::string expected = pictureOf("haru");
        for (const char* format : kFormats)
            EXPECT_TRUE(samePlot(pictureOf(format), expected)) << command << " " << format;
    }
}

// Unlike Converted, each test gets a fresh directory, because the tests put different files into
// it and scan the whole of it.
class NamedFiles : public ::testing::Test {
  protected:
    // A second of a tone at 1000 Hz, one channel, as sox writes it: no metadata at all.
    void sox(const std::string& path, int frequency) {
        // The length comes from "synth 10": ten seconds at 1000 Hz, the 10000 frames the expected
        // timelines show.
        const std::string command = "sox -n -r 1000 -c 1 -b 16 " + path + " synth 10 sine " +
                                    std::to_string(frequency) + " 2>/dev/null";
        // A failed assertion here leaves only this helper; the calling test carries on and fails
        // at its later checks.
        ASSERT_EQ(std::system(command.c_str()), 0) << "sox is needed (scripts/deps.sh tool)";
    }
    fixtures::TempDir dir;
};

TEST_F(NamedFiles, SoxFilesReadByTheirNames) {
    // Written out of time order, so the order expected below can't come from the order of
    // creation.
    for (const char* name : {"20030214_000010.wav", "20030214_000000.wav", "20030214_000030.wav"})
        sox(dir.file(name), 100);
    // Without --name-time the run must fail, and the message has to name a file and tell the user
    // which option helps.
    const auto plain = haru({"timeline", "--no-catalog", "-q", dir.path()});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("20030214_000000.wav: no start time: its metadata gives none; give "
                             "the pattern of its name with --name-time PATTERN, or --name-time "
                             "auto"),
              std::string::npos)
        << plain.err;
    // The explicit pattern and auto must agree. The second file starts as the first ends, a gap of
    // 0.0; the third starts at 30 s after an end at 20 s, a gap of 10.0.
    for (const char* pattern : {"%Y%m%d_%H%M%S", "auto"}) {
        EXPECT_EQ(timelineOf(dir.path(), {"--name-time", pattern}),
                  "20030214_000000 2003-02-14T00:00:00.00Z 2003-02-14T00:00:10.00Z 10000 null\n"
                  "20030214_000010 2003-02-14T00:00:10.00Z 2003-02-14T00:00:20.00Z 10000 0.0\n"
                  "20030214_000030 2003-02-14T00:00:30.00Z 2003-02-14T00:00:40.00Z 10000 10.0\n")
            << pattern;
    }
    // A bad pattern exits with 2, where files without a start time gave 1, so the two kinds of
    // failure stay distinguishable.
    const auto bad = haru({"timeline", "--name-time", "%Y%m_%q", dir.path()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("'%Y%m_%q' is no name-time pattern: '%q' is not a field"),
              std::string::npos)
        << bad.err;
}

TEST_F(NamedFiles, AMixedFolderOrdersByTime) {
    writeRecordings(dir.path(), {{"DEPLOY.001", 0.00, 1000, 1, 10000}});
    // The HaruII source of second.flac is kept in a subdirectory; the timeline expected below has
    // three members and doesn't include it.
    std::filesystem::create_directories(dir.file("copy"));
    writeRecordings(dir.file("copy"), {{"DEPLOY.002", 20.00, 1000, 1, 10000}});
    ASSERT_EQ(haru({"convert", "-q", dir.file("copy/DEPLOY.002"), dir.file("second.flac")}).status,
              0);
    sox(dir.file("20030214_000010.wav"), 100);
    // By name the sox file would come first, so this order shows sorting by time. The name
    // "second" holds no time, so its start at 20 s has to come from what convert wrote into the
    // FLAC file.
    EXPECT_EQ(timelineOf(dir.path(), {"--name-time", "auto"}),
              "DEPLOY.001 2003-02-14T00:00:00.00Z 2003-02-14T00:00:10.00Z 10000 null\n"
              "20030214_000010 2003-02-14T00:00:10.00Z 2003-02-14T00:00:20.00Z 10000 0.0\n"
              "second 2003-02-14T00:00:20.00Z 2003-02-14T00:00:30.00Z 10000 0.0\n");
}

} // namespace
