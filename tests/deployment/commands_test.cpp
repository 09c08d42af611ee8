// haru timeline, extract, dump and spectrogram run as processes over a deployment: their outputs,
// their refusals, and the catalogue shared by two of them at once, written for a read-only data
// directory, and left alone by commands on one file.
#include "generator.h"
#include "kavtone/kavtone.h"
#include "support/fixtures.h"
#include "tool/run_tool.h"
#include "tool/sound_reading.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

using namespace deploymenttest;
using tooltest::haru;

// getline splits at newlines and drops them, so a newline at the end of the text adds no empty
// element and empty text gives an empty vector. The sizes the tests compare are therefore counts
// of lines printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class CommandsTest : public ::testing::Test {
  protected:
    // The deployment contains DEPLOY.006, whose header is cut short, so a timeline over the whole
    // directory exits with 1 even when the rest of its output is right. Tests that want status 0
    // name single files or take a span that the damaged file does not touch.
    void SetUp() override { writeStandardDeployment(data.path()); }
    // Every run keeps its catalogue in a directory of the test's own.
    tooltest::Run run(std::vector<std::string> args, tooltest::RunOptions options = {}) {
        // These entries are pushed after whatever the caller put into options, so a test that
        // needs a HARU_CATALOG of its own calls haru() directly instead of run(). The parameter is
        // a copy: a test can pass the same options object to several runs without the entries
        // piling up in it.
        options.environment.push_back("XDG_CACHE_HOME=" + cache.path());
        options.environment.push_back("HARU_CATALOG=");
        return haru(args, options);
    }
    // Recordings, catalogue and outputs live in three separate directories, which lets a test
    // claim that one of them was left alone by listing its names while the tool writes to another.
    fixtures::TempDir data, cache, out;
};

TEST_F(CommandsTest, TimelineJsonHasOneObjectPerMemberThenTheUnreadable) {
    const auto r = run({"timeline", "--json", data.path()});
    EXPECT_EQ(r.status, 1) << r.err; // DEPLOY.006 cannot be read
    EXPECT_EQ(r.err,
              "haru: " + data.file("DEPLOY.006") + ": the header is cut short: 100 of 256 bytes\n");
    // Eight readable recordings and one unreadable file make nine lines, the unreadable one last
    // because --files is not given.
    const auto got = lines(r.out);
    ASSERT_EQ(got.size(), 9u);
    // This line is compared as text, so it fixes number formatting as well as values: the start is
    // 36.5 s after 1045180800, 10000 frames at 1000 Hz put the end 10 s later, and the gap runs
    // from the previous end at 30.0 s to 36.5 s.
    EXPECT_EQ(got[3],
              R"({"file":")" + data.file("DEPLOY.004") +
                  R"(","start_time":1045180836.5,"start_time_utc":"2003-02-14T00:00:36.50Z",)"
                  R"("end_time":1045180846.5,"end_time_utc":"2003-02-14T00:00:46.50Z",)"
                  R"("sample_rate":1000.0,"channels":2,"frames":10000,"gap_before":6.5})");
    // The order is by start time, not by name: DEPLOY.003 starts at 10 s and DEPLOY.002 at 20 s.
    // EXTRA.DAT comes last for the same reason.
    const char* files[] = {"DEPLOY.001", "DEPLOY.003", "DEPLOY.002", "DEPLOY.004",
                           "DEPLOY.005", "DEPLOY.007", "DEPLOY.008", "EXTRA.DAT"};
    // One entry for each file above. The first has nothing before it and gives null, and a
    // negative value is an overlap: DEPLOY.005 starts at 46.2 s while DEPLOY.004 ends at 46.5 s.
    // EXTRA.DAT starts 3.5 ms, or 7 frames at 2000 Hz, before its predecessor ends; JSON reports
    // that, while the text timeline keeps both files in one run.
    const nlohmann::ordered_json gaps[] = {nullptr, 0.0, 0.0, 6.5, -0.3, 0.0, 0.0, -0.0035};
    for (size_t i = 0; i < 8; ++i) {
        // ordered_json keeps the keys in the order they were printed, where plain json would sort
        // them, so the comparison of keys below checks their sequence too.
        const auto object = nlohmann::ordered_json::parse(got[i]);
        std::vector<std::string> keys;
        for (const auto& item : object.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"file", "start_time", "start_time_utc",
                                                  "end_time", "end_time_utc", "sample_rate",
                                                  "channels", "frames", "gap_before"}));
        EXPECT_EQ(object["file"], data.file(files[i]));
        EXPECT_EQ(object["gap_before"], gaps[i]) << files[i];
    }
    EXPECT_EQ(got[8], R"({"file":")" + data.file("DEPLOY.006") +
                          R"(","error":"the header is cut short: 100 of 256 bytes"})");
    // With --files, the unreadable file stands where its name puts it among the members.
    const auto placed = lines(run({"timeline", "--json", "--files", data.path()}).out);
    // The count stays nine, since the unreadable file is moved and not repeated. It takes index 5,
    // after DEPLOY.005 at index 4, and pushes DEPLOY.007 from index 5 to 6.
    ASSERT_EQ(placed.size(), 9u);
    EXPECT_EQ(placed[5], got[8]);
    EXPECT_EQ(placed[4], got[4]);
    EXPECT_EQ(placed[6], got[5]);
}

TEST_F(CommandsTest, TimelineTextListsRunsAndWhatLiesBetweenThem) {
    const auto r = run({"timeline", data.path()});
    EXPECT_EQ(r.status, 1);
    const std::string d = data.path() + "/";
    // The figures in the first line follow from the layout: the deployment spans 76.2 s, the gap
    // takes 6.5 s, which leaves 69.7 s recorded, and 69.7 / 76.2 is 91.47 %. The 0.3 s overlap is
    // not counted twice. A new run begins after a gap, after an overlap and where the sample rate
    // changes.
    const std::vector<std::string> expected = {
        "8 files from 2003-02-14 00:00:00.00 UTC to 2003-02-14 00:01:16.20 UTC (00:01:16.20), "
        "00:01:09.70 recorded (91.47 %), 1 gap (6.50 s), 1 overlap (0.30 s), 1 unreadable file",
        "run      2003-02-14 00:00:00.00 UTC  2003-02-14 00:00:30.00 UTC  3 files  1000 Hz, 2 "
        "channels",
        "gap      2003-02-14 00:00:30.00 UTC  6.50 s  between " + d + "DEPLOY.002 and " + d +
            "DEPLOY.004",
        "run      2003-02-14 00:00:36.50 UTC  2003-02-14 00:00:46.50 UTC  1 file  1000 Hz, 2 "
        "channels",
        "overlap  2003-02-14 00:00:46.20 UTC  0.30 s  between " + d + "DEPLOY.004 and " + d +
            "DEPLOY.005",
        "run      2003-02-14 00:00:46.20 UTC  2003-02-14 00:00:56.20 UTC  1 file  1000 Hz, 2 "
        "channels",
        "change   2003-02-14 00:00:56.20 UTC  1000 Hz, 2 channels to 2000 Hz, 2 channels  "
        "between " +
            d + "DEPLOY.005 and " + d + "DEPLOY.007",
        // Where its name puts it.
        "  " + d +
            "DEPLOY.006 (unreadable: the header is cut short: 100 of 256 bytes) lies "
            "between " +
            d + "DEPLOY.005 and " + d + "DEPLOY.007",
        "run      2003-02-14 00:00:56.20 UTC  2003-02-14 00:01:16.20 UTC  3 files  2000 Hz, 2 "
        "channels",
    };
    EXPECT_EQ(lines(r.out), expected);
    const auto files = run({"timeline", "--files", data.path()});
    const auto listed = lines(files.out);
    // --files adds one line for each of the eight readable files. The unreadable one already has
    // its line and gets no second.
    ASSERT_EQ(listed.size(), expected.size() + 8);
    // Index 0 is the summary and index 1 the first run, so the files of a run are listed directly
    // beneath it.
    EXPECT_EQ(listed[2], "  file   2003-02-14 00:00:00.00 UTC  2003-02-14 00:00:10.00 UTC  "
                         "10000 frames  " +
                             d + "DEPLOY.001");
}

// Files that cannot be read lie where their names put them: in the timeline, and for the exit
// status of commands over a span, which fail for those whose place touches the span and only
// note the others, each line once.
TEST(UnreadableFiles, LieWhereTheirNamesPutThem) {
    fixtures::TempDir dir, cache;
    // A.001 covers 0 to 10 s and A.003 covers 20 to 30 s, which leaves a gap of 10 s between them.
    // The three entries ending in true are the damaged ones, and their names sort before, between
    // and after the two good files. Their start of 0 plays no part in where they are expected.
    writeRecordings(dir.path(), {{"A.000", 0, 1000, 1, 0, true},
                                 {"A.001", 0, 1000, 1, 10000},
                                 {"A.002", 0, 1000, 1, 0, true},
                                 {"A.003", 20, 1000, 1, 10000},
                                 {"A.009", 0, 1000, 1, 0, true}});
    tooltest::RunOptions options;
    options.environment = {"HARU_CATALOG=" + cache.file("catalog.sqlite")};
    const std::string d = dir.path() + "/", damage = "the header is cut short: 100 of 256 bytes";
    const auto timeline = haru({"timeline", dir.path()}, options);
    EXPECT_EQ(timeline.status, 1);
    const std::vector<std::string> text = lines(timeline.out);
    // The seven lines are the summary, A.000, a run, the gap, A.002, a run and A.009, so the
    // indices checked below follow the order of the names.
    ASSERT_EQ(text.size(), 7u);
    EXPECT_EQ(text[1],
              "  " + d + "A.000 (unreadable: " + damage + ") lies before the first recording");
    EXPECT_EQ(text[3].substr(0, 4), "gap ");
    EXPECT_EQ(text[4], "  " + d + "A.002 (unreadable: " + damage + ") lies in this gap");
    EXPECT_EQ(text[6],
              "  " + d + "A.009 (unreadable: " + damage + ") lies after the last recording");

    // A span inside A.001 touches the place of none of the three damaged files, so all of them are
    // counted in one line and the command still succeeds. The extract case shows that -q does not
    // silence it.
    const std::string outside = "haru: 3 files that could not be read lie outside the time asked "
                                "for and were passed over (haru timeline lists them).\n";
    // The second case runs from the last millisecond of A.001 to the first of A.003 and so covers
    // the whole gap. A.002 lies in that gap: it is named with its damage and turns the status to
    // 1, while A.000 and A.009 remain as the two passed over.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"dump", "--from", "1045180802", "--to", "1045180802.003"}, 0, outside},
        {{"dump", "--gaps", "zero", "--from", "1045180809.999", "--to", "1045180820.001"},
         1,
         "haru: " + d + "A.002: " + damage +
             "\nharu: 2 files that could not be read lie outside the time asked for and were "
             "passed over (haru timeline lists them).\n"},
        {{"extract", "-q", "--from", "1045180802", "--to", "1045180803", "-o", cache.file("x.wav")},
         0,
         outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
        std::vector<std::string> args = c.args;
        args.push_back(dir.path());
        const auto r = haru(args, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The whole of standard error is compared, not searched, so a line printed twice would
        // fail here.
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(CommandsTest, TimelineOfNothingFails) {
    // The directory for outputs is still empty here, which makes it a path without recordings.
    const auto r = run({"timeline", out.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "haru: No recordings found in the paths given.\n");
    // These two files follow each other without a gap and neither is damaged, so this is the case
    // where timeline ends with 0.
    const auto clean = run({"timeline", data.file("DEPLOY.001"), data.file("DEPLOY.003")});
    EXPECT_EQ(clean.status, 0) << clean.err;
}

TEST_F(CommandsTest, ExtractWritesTheSpanIntoWavAndHaruII) {
    // The span mixes seconds since 1970 with a written date: it runs from 5 s to 25 s and gives
    // 20000 frames at 1000 Hz. Channels are counted from 1 on the command line and from 0 in
    // sampleValue, so --channels 2 is compared with channel 1 below.
    const auto r = run({"extract", "-q", "--from", "1045180805", "--to", "2003-02-14T00:00:25Z",
                        "--channels", "2", data.path(), "-o", out.file("span.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    const tooltest::Sound s = tooltest::readWithSndfile(out.file("span.wav"));
    EXPECT_EQ(s.info.samplerate, 1000);
    EXPECT_EQ(s.info.channels, 1);
    ASSERT_EQ(s.info.frames, 20000);
    for (int i = 0; i < 20000; ++i) {
        // For example, i = 5000 gives frame 10000, which is frame 0 of recording 1. An error of
        // one frame at a file boundary would show here.
        const int frame = 5000 + i; // of the run: files of 10000 frames, recordings 0, 1, 2
        ASSERT_EQ(s.frames[static_cast<size_t>(i)], sampleValue(frame / 10000, frame % 10000, 1))
            << i;
    }
    // The field is eight characters with no terminating zero, so the length has to be given when a
    // string is made from it.
    EXPECT_EQ(std::string(s.bext.origination_time, 8), "00:00:05");

    // From 29 s to 37 s the span takes the last 1000 frames of recording 2, 6500 zeros for the gap
    // and the first 500 frames of recording 3, which makes 8000.
    const auto dat = run({"extract", "-q", "--gaps", "zero", "--from", "2003-02-14T00:00:29Z",
                          "--to", "2003-02-14T00:00:37Z", data.path(), "-o", out.file("x.dat")});
    EXPECT_EQ(dat.status, 0) << dat.err;
    loadModule();
    std::string error;
    SOUNDFILE* sf = sfOpen(out.file("x.dat"), &error);
    ASSERT_NE(sf, nullptr) << error;
    EXPECT_EQ(sf->startTime, kT0 + 29);
    ASSERT_EQ(sf->nFrames, 1000u + 6500u + 500u);
    // sfRead is given nFrames as the distance between channels, so the buffer holds all of channel
    // 0 and then all of channel 1. values[nFrames + 7999] is thus the last frame of the second
    // channel.
    std::vector<float> values(2 * sf->nFrames);
    ASSERT_TRUE(sfRead(sf, sf->nFrames, values.data(), sf->nFrames, &error)) << error;
    EXPECT_EQ(values[0], sampleValue(2, 9000, 0));
    // Indices 1000 and 7499 are the first and last zeros of the gap, and 999 + 6501 = 7500 is
    // where recording 3 begins, so a fill one frame too long or too short is caught.
    EXPECT_EQ(values[1000], 0.0f);
    EXPECT_EQ(values[7499], 0.0f);
    EXPECT_EQ(values[7500], sampleValue(3, 0, 0));
    EXPECT_EQ(values[sf->nFrames + 7999], sampleValue(3, 499, 1));
    sfDiscard(sf);

    // --gaps zero gives the span asked for before the first recording and after the last too.
    const struct {
        const char *from, *to;
        sf_count_t frames;
        size_t firstSample; // where the samples begin in the output
        int recording;      // whose first sample stands there
        uint64_t frame;
        const char* origination;
    } clips[] = {
        {"2003-02-13T23:59:58Z", "2003-02-14T00:00:01Z", 3000, 2000, 0, 0, "23:59:58"},
        {"2003-02-14T00:01:16Z", "2003-02-14T00:01:18Z", 4000, 0, 8, 9593, "00:01:16"},
    };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.from);
        // Both clips go to the same file name, so -f is needed for the second to replace the
        // first.
        const auto clip =
            run({"extract", "-q", "--gaps", "zero", "--channels", "1", "--from", c.from, "--to",
                 c.to, data.path(), "-o", out.file("clip.wav"), "-f"});
        EXPECT_EQ(clip.status, 0) << clip.err;
        const tooltest::Sound wav = tooltest::readWithSndfile(out.file("clip.wav"));
        ASSERT_EQ(wav.info.frames, c.frames);
        EXPECT_EQ(std::string(wav.bext.origination_time, 8), c.origination);
        for (size_t i = 0; i < size_t(c.frames); ++i) {
            // The second clip has 10000 - 9593 = 407 samples left before the deployment ends, and
            // the remaining 3593 frames of its 2 s must be zeros.
            const bool sample = c.recording == 0 ? i >= c.firstSample : i < 407;
            const float expected =
                !sample ? 0.0f
                        : sampleValue(size_t(c.recording),
                                      c.frame + (c.recording == 0 ? i - c.firstSample : i), 0);
            ASSERT_EQ(wav.frames[i], expected) << i;
        }
    }
}

TEST_F(CommandsTest, ExtractCarriesTheSpanStartTimeAsConvertDoes) {
    // The same instant in the forms people write; each output read back by haru info.
    const struct {
        const char* from;
        const char* output;
        bool keepsStart;
        const char* note; // on standard error, once
    } cases[] = {
        {"2003-02-14T00:00:05Z", "span.flac", true, nullptr},
        {"2003-02-14T09:00:05+09:00", "span.caf", true, nullptr},
        {"20030214T000005Z", "span.aiff", true, nullptr},
        {"2003-02-14 00:00:05", "span.rf64", true, nullptr},
        {"1045180805.000", "span.ogg", true, "file is lossy"},
        {"2003-02-14t00:00:05.00z", "span.au", false, "cannot carry the start time"},
    };
    for (const auto& c : cases) {
        const std::string output = out.file(c.output);
        const auto r = run({"extract", "-q", "--from", c.from, "--to", "2003-02-14T00:00:07Z",
                            data.file("DEPLOY.001"), "-o", output});
        ASSERT_EQ(r.status, 0) << c.output << ": " << r.err;
        if (c.note) {
            const size_t at = r.err.find(c.note);
            EXPECT_NE(at, std::string::npos) << r.err;
            // The search resumes one character after the first match, so a second copy of the note
            // anywhere later fails the test.
            EXPECT_EQ(r.err.find(c.note, at + 1), std::string::npos) << "once: " << r.err;
        } else {
            // With a format that needs no note, standard error must be empty.
            EXPECT_EQ(r.err, "") << c.output;
        }
        const auto info = run({"info", "--json", output});
        ASSERT_EQ(info.status, 0) << info.err;
        const auto object = nlohmann::json::parse(info.out);
        EXPECT_EQ(object["frames"], 2000) << c.output;
        if (c.keepsStart)
            EXPECT_EQ(object["start_time_utc"], "2003-02-14T00:00:05.00Z") << c.output;
        else
            EXPECT_TRUE(object["start_time"].is_null()) << c.output;
    }
}

// A command line refused: its exit status and a part of the text on standard error.
struct Refusal {
    std::vector<std::string> args;
    // In the tables below, 2 goes with options that cannot be read or do not fit together, and 1
    // with spans that are well formed but that the deployment cannot give.
    int status;
    const char* text;
};

TEST_F(CommandsTest, ExtractRefusals) {
    const std::string output = out.file("span.wav");
    // The first span crosses the gap from 30 to 36.5 s, and the last crosses 56.2 s, where the
    // rate changes from 1000 to 2000 Hz. The span from 0 to 1 lies far outside the deployment, yet
    // the bad --channels or --gaps value is what gets reported, with status 2.
    const Refusal cases[] = {
        {{"--from", "2003-02-14T00:00:25Z", "--to", "2003-02-14T00:00:40Z"},
         1,
         "lies inside the span. Give --gaps zero to fill it with zeros or --gaps join"},
        {{"--from", "2003-02-14T00:00:25Z", "--to", "2003-02-14T00:00:20Z"},
         1,
         "the deployment runs from 2003-02-14 00:00:00.00 UTC to 2003-02-14 00:01:16.20 UTC"},
        {{"--from", "yesterday", "--to", "2003-02-14T00:00:20Z"}, 2, "--from: 'yesterday'"},
        {{"--from", "0", "--to", "1", "--channels", "0"}, 2, "--channels: '0'"},
        {{"--from", "0", "--to", "1", "--gaps", "skip"}, 2, "--gaps"},
        {{"--from", "2003-02-14T00:00:50Z", "--to", "2003-02-14T00:01:00Z"}, 1, "different kinds"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"extract", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {data.path(), "-o", output});
        const auto r = run(args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_FALSE(fixtures::exists(output));
    }
    // This must come before the file is written to the same directory further down, or the list
    // would not be empty.
    EXPECT_TRUE(fixtures::namesIn(out.path()).empty()) << "no temporary file is left behind";

    // An output that is one of the members is refused, -f or not.
    const fixtures::Bytes member = fixtures::readFile(data.file("DEPLOY.001"));
    const auto self = run({"extract", "-f", "--from", "1045180800", "--to", "1045180801",
                           data.path(), "-o", data.file("DEPLOY.001")});
    EXPECT_EQ(self.status, 1);
    EXPECT_NE(self.err.find("one of the deployment's files"), std::string::npos) << self.err;
    EXPECT_EQ(fixtures::readFile(data.file("DEPLOY.001")), member);
    fixtures::writeFile(output, {'k'});
    const auto exists =
        run({"extract", "--from", "1045180800", "--to", "1045180801", data.path(), "-o", output});
    EXPECT_EQ(exists.status, 1);
    EXPECT_NE(exists.err.find("exists already"), std::string::npos) << exists.err;
}

// The lines dump prints for `count` frames of a generated recording from `first` (or fill
// frames), each after its time when `decimals` is not 0: `units` / 10^decimals seconds since 1970
// for the first frame, `step` units more for each next one.
struct DumpPiece {
    int recording; // its index in standardDeployment(), or kFill
    // Counted in frames of that one recording; for a fill piece only the count matters.
    uint64_t first, count;
    // One unit is the last decimal place printed. With 3 decimals and 1000 Hz a step is 1; with 4
    // decimals and 2000 Hz a frame lasts 0.5 ms, which is a step of 5.
    int64_t units = 0, step = 0;
};
// Negative, so that it cannot be mistaken for the index of a recording.
constexpr int kFill = -1;

std::vector<std::string> dumpLines(const std::vector<DumpPiece>& pieces,
                                   const std::vector<unsigned>& channels, int decimals) {
    // Times are kept as whole units and split by this power of ten, so the expected text never
    // depends on the rounding of a double.
    int64_t scale = 1;
    for (int d = 0; d < decimals; ++d)
        scale *= 10;
    std::vector<std::string> lines;
    for (const DumpPiece& p : pieces)
        for (uint64_t i = 0; i < p.count; ++i) {
            std::string line;
            if (decimals) {
                const int64_t units = p.units + static_cast<int64_t>(i) * p.step;
                char time[40];
                // The fraction is padded with zeros to the number of decimals: 1045180800001 units
                // with 3 decimals become 1045180800.001. The split works for units of zero or
                // more, which holds for times after 1970.
                std::snprintf(time, sizeof time, "%lld.%0*lld ",
                              static_cast<long long>(units / scale), decimals,
                              static_cast<long long>(units % scale));
                line = time;
            }
            for (size_t k = 0; k < channels.size(); ++k) {
                if (k) line += ' ';
                // Samples are printed as whole numbers and a filled frame as a plain 0 in each
                // channel chosen. Channels here count from 0, one less than the value given to
                // --channels.
                line += p.recording == kFill
                            ? "0"
                            : std::to_string(static_cast<int>(sampleValue(
                                  static_cast<size_t>(p.recording), p.first + i, channels[k])));
            }
            lines.push_back(line);
        }
    return lines;
}

TEST_F(CommandsTest, DumpPrintsASpanAcrossFilesAtEachSamplesTime) {
    // Times in milliseconds at 1000 Hz, in tenths of one at 2000 Hz, from 2003-02-14 00:00 UTC.
    constexpr int64_t kMs = 1045180800000, kTenthMs = 10 * kMs;
    // The end of a span is exclusive and its first frame is the first at or after --from: 5.0005
    // to 5.0025 s gives frames 5001 and 5002. In the overlap from 46.4 to 46.6 s, recording 3 runs
    // to its end at 46.5 s and recording 4 continues from frame 300, since it began at 46.2 s; its
    // 100 frames from 46.4 s are the ones left out. After EXTRA.DAT's early header, times go on
    // from the count of frames, so its first frame is at 71.2035 s and not 71.2 s.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<unsigned> channels;
        int decimals;
        std::vector<DumpPiece> pieces;
        const char* note; // on standard error
    } cases[] = {
        {"a run across a file boundary",
         {"--time", "--from", "2003-02-14T00:00:09.99Z", "--to", "2003-02-14T00:00:10.01Z"},
         {0, 1},
         3,
         {{0, 9990, 10, kMs + 9990, 1}, {1, 0, 10, kMs + 10000, 1}},
         nullptr},
        {"a gap filled with zeros",
         {"--time", "--gaps", "zero", "--channels", "2", "--from", "2003-02-14T00:00:29.99Z",
          "--to", "2003-02-14T00:00:36.51Z"},
         {1},
         3,
         {{2, 9990, 10, kMs + 29990, 1},
          {kFill, 0, 6500, kMs + 30000, 1},
          {3, 0, 10, kMs + 36500, 1}},
         nullptr},
        {"a gap joined",
         {"--gaps", "join", "--from", "2003-02-14T00:00:29.99Z", "--to", "2003-02-14T00:00:36.51Z"},
         {0, 1},
         0,
         {{2, 9990, 10}, {3, 0, 10}},
         "1 gap (6.50 s) is left out"},
        {"times count on past a header 3.5 ms early",
         {"--time", "--channels", "1", "--from", "2003-02-14T00:01:11.19Z", "--to",
          "2003-02-14T00:01:11.22Z"},
         {0},
         4,
         {{7, 9980, 27, kTenthMs + 711900, 5}, {8, 0, 33, kTenthMs + 712035, 5}},
         nullptr},
        {"an overlap keeps the earlier file",
         {"--time", "--from", "2003-02-14T09:00:46.40+09:00", "--to", "1045180846.60"},
         {0, 1},
         3,
         {{3, 9900, 100, kMs + 46400, 1}, {4, 300, 100, kMs + 46500, 1}},
         "100 of its samples are left out"},
        {"times with more decimals than the hundredth",
         {"--time", "--from", "2003-02-14T00:00:05.0005Z", "--to", "1045180805.0025"},
         {0, 1},
         3,
         {{0, 5001, 2, kMs + 5001, 1}},
         nullptr},
        {"zeros before the deployment's first sample",
         {"--time", "--gaps", "zero", "--from", "2003-02-13T23:59:59.997Z", "--to",
          "2003-02-14T00:00:00.002Z"},
         {0, 1},
         3,
         {{kFill, 0, 3, kMs - 3, 1}, {0, 0, 2, kMs, 1}},
         nullptr},
        {"zeros after the deployment's last sample",
         {"--time", "--gaps", "zero", "--channels", "1", "--from", "2003-02-14T00:01:16.2025Z",
          "--to", "2003-02-14T00:01:16.205Z"},
         {0},
         4,
         {{8, 9998, 2, kTenthMs + 762025, 5}, {kFill, 0, 3, kTenthMs + 762035, 5}},
         nullptr},
        {"at most --frames of the span",
         {"--frames", "3", "--from", "1045180800", "--to", "1045180801"},
         {0, 1},
         0,
         {{0, 0, 3}},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"dump"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(data.path());
        const auto r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Comparing the complete list of lines also fixes the number of frames, so one frame too
        // many at either end of a span fails.
        EXPECT_EQ(lines(r.out), dumpLines(c.pieces, c.channels, c.decimals));
        if (c.note) {
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        }
    }

    // One file, as before, with its times.
    const auto one = run({"dump", "--time", "--frames", "2", data.file("DEPLOY.004")});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(lines(one.out), dumpLines({{3, 0, 2, kMs + 36500, 1}}, {0, 1}, 3));
}

TEST_F(CommandsTest, DumpRefusals) {
    // The path appended to each case is the directory, so the case with no options asks for a dump
    // of a whole deployment, which needs a span.
    const Refusal cases[] = {
        {{"--from", "2003-02-14T00:00:25Z", "--to", "2003-02-14T00:00:40Z"},
         1,
         "lies inside the span. Give --gaps zero to fill it with zeros or --gaps join"},
        {{}, 2, "a directory holds a deployment: give the span to take with --from and --to"},
        {{"--from", "2003-02-14T00:00:25Z"}, 2, "--from requires --to"},
        {{"--gaps", "zero"}, 2, "--gaps requires --from"},
        {{"--start", "5", "--from", "1045180800", "--to", "1045180801"},
         2,
         "--start counts the frames of one file"},
        {{"--from", "soon", "--to", "1045180801"}, 2, "--from: 'soon' is not a time"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"dump"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(data.path());
        const auto r = run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        // A refusal has to come before the first sample is printed, so that a reader of the output
        // is never handed part of a span.
        EXPECT_EQ(r.out, "");
    }
    const auto two = run({"dump", data.file("DEPLOY.001"), data.file("DEPLOY.003")});
    EXPECT_EQ(two.status, 2);
    EXPECT_NE(two.err.find("several paths make a deployment"), std::string::npos) << two.err;
}

// Plain one-file commands never look for the catalogue, let alone write one; a span does.
TEST_F(CommandsTest, OneFileCommandsLeaveTheCatalogueAlone) {
    const std::string file = data.file("DEPLOY.001");
    // All of these work on DEPLOY.001 alone and give no --from. The outputs go to another
    // directory than the cache, so anything that appears in the cache is the tool's own.
    const std::vector<std::vector<std::string>> commands = {
        {"info", file},
        {"info", "--json", file},
        {"dump", "--frames", "3", file},
        {"dump", "--time", "--start", "5", file},
        {"spectrogram", "-q", file, "-o", out.file("one.png")},
        {"convert", "-q", file, out.file("one.wav")},
    };
    for (const auto& args : commands) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        // Checked after each command, so that a failure names the command that wrote there.
        EXPECT_TRUE(fixtures::namesIn(cache.path()).empty()) << args[0];
    }
    // This run has to come last because it creates the catalogue: --from and --to make it a span
    // even though the path is a single file.
    EXPECT_EQ(run({"dump", "--from", "1045180800", "--to", "1045180801", file}).status, 0);
    EXPECT_TRUE(fixtures::exists(cache.file("haru/catalog.sqlite")));
}

// A picture of a span across files: the gap is grey (never the colour of silence) exactly in the
// columns whose middles lie in it, and the recordings on either side show their levels.
TEST_F(CommandsTest, SpectrogramDrawsASpanWithItsGapBlank) {
    const std::string picture = out.file("span.png");
    const auto r =
        run({"spectrogram", "-q", "--width", "200", "--height", "100", "--from",
             "2003-02-14T00:00:25Z", "--to", "2003-02-14T00:00:40Z", data.path(), "-o", picture});
    ASSERT_EQ(r.status, 0) << r.err;
    // The pixels belong to the surface, so bytes may be read only until cairo_surface_destroy
    // below.
    cairo_surface_t* png = cairo_image_surface_create_from_png(picture.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const unsigned char* bytes = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    // These must agree with the layout the tool draws. --width and --height measure the plot
    // without its margins, so x runs from 0 to 199 and y from 0 to 99 from this corner.
    constexpr int kPlotLeft = 76, kPlotTop = 40; // the picture's margins
    // Rows are stride bytes apart, which may be more than four bytes for each pixel of the width.
    // The mask drops the top byte, which holds no colour, so the result compares directly with
    // 0xRRGGBB.
    const auto pixel = [&](int x, int y) {
        return *reinterpret_cast<const uint32_t*>(bytes + std::ptrdiff_t(kPlotTop + y) * stride +
                                                  4 * (kPlotLeft + x)) &
               0xffffffu;
    };
    // 15 s in 200 columns of 75 samples at 1000 Hz; the gap is frames 5000 to 11500.
    const uint32_t grey = 0x9e9e9e; // 0.62 of full brightness
    for (int x = 0; x < 200; ++x) {
        // Column 66 has its middle at frame 4987.5 and still shows sound, while column 67 at
        // 5062.5 is grey. At the other end column 152 at 11437.5 is the last grey one and column
        // 153 at 11512.5 shows sound again.
        const bool inGap = (x + 0.5) * 75 >= 5000 && (x + 0.5) * 75 < 11500;
        for (int y : {0, 50, 99})
            EXPECT_EQ(pixel(x, y) == grey, inGap) << x << ", " << y;
    }
    cairo_surface_destroy(png);

    const struct {
        std::vector<std::string> args;
        const char* text;
    } refusals[] = {
        {{data.path()}, "a directory holds a deployment"},
        {{"--start", "+1", "--from", "1045180800", "--to", "1045180801", data.path()},
         "--start and --duration choose a stretch of one file"},
        {{"--from", "2003-02-14T00:00:50Z", "--to", "2003-02-14T00:01:00Z", data.path()},
         "different kinds"},
    };
    for (const auto& c : refusals) {
        std::vector<std::string> args = {"spectrogram", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", out.file("no.png")});
        const auto refused = run(args);
        EXPECT_NE(refused.status, 0);
        EXPECT_NE(refused.err.find(c.text), std::string::npos) << refused.err;
        EXPECT_FALSE(fixtures::exists(out.file("no.png")));
    }
}

TEST_F(CommandsTest, TheCatalogueGoesWhereTheEnvironmentAndOptionsSay) {
    // The status is 1 because of DEPLOY.006, not because of the option. This run has to come
    // first, while no catalogue exists, or the next line could not show that none was made.
    EXPECT_EQ(run({"timeline", "--no-catalog", data.path()}).status, 1);
    EXPECT_FALSE(fixtures::exists(cache.file("haru")));
    run({"timeline", data.path()});
    EXPECT_TRUE(fixtures::exists(cache.file("haru/catalog.sqlite")));
    tooltest::RunOptions elsewhere;
    elsewhere.environment = {"HARU_CATALOG=" + out.file("mine.sqlite")};
    // Called without the fixture's run(), whose empty HARU_CATALOG would be added after this one.
    haru({"timeline", data.path()}, elsewhere);
    EXPECT_TRUE(fixtures::exists(out.file("mine.sqlite")));
    // The previous run filled mine.sqlite, so nothing has to be opened again, the damaged file
    // included. The count of 11 is larger than the 9 files the timeline shows, since it takes in
    // files that are not listed there.
    const auto verbose = run({"timeline", "-v", "--catalog", out.file("mine.sqlite"), data.path()});
    EXPECT_NE(verbose.err.find("11 files: 11 known from the catalogue " + out.file("mine.sqlite") +
                               ", 0 opened."),
              std::string::npos)
        << verbose.err;
}

// A recording or a text named as the catalogue, by --catalog or HARU_CATALOG, is left exactly as
// it was, with nothing beside it, and the timeline is the one without a catalogue.
TEST_F(CommandsTest, AFileNamedAsTheCatalogueByMistakeIsLeftAsItIs) {
    // The reference for both cases: its status and output must be matched exactly by a run whose
    // catalogue is refused.
    const auto plain = run({"timeline", "--no-catalog", data.path()});
    const std::string recording = data.file("DEPLOY.001"), notes = out.file("notes.txt");
    fixtures::writeFile(notes, {'k', 'e', 'e', 'p', '\n'});
    tooltest::RunOptions mistyped;
    mistyped.environment = {"HARU_CATALOG=" + notes};
    // The first case names a recording with --catalog and the second a text through HARU_CATALOG.
    // Both go straight to haru(), so the fixture's variables do not interfere.
    for (const auto& [file, options, args] :
         {std::tuple{recording, tooltest::RunOptions{},
                     std::vector<std::string>{"timeline", "--catalog", recording, data.path()}},
          std::tuple{notes, mistyped, std::vector<std::string>{"timeline", data.path()}}}) {
        SCOPED_TRACE(file);
        const fixtures::Bytes before = fixtures::readFile(file);
        // The names in the file's directory are compared before and after because SQLite puts
        // journals beside the database it opens; the file's own bytes would not reveal one.
        const auto names = fixtures::namesIn(std::filesystem::path(file).parent_path());
        const auto r = haru(args, options);
        EXPECT_EQ(r.status, plain.status);
        EXPECT_EQ(r.out, plain.out);
        EXPECT_NE(r.err.find("haru: " + file +
                             ": Not a haru catalogue (not an SQLite database): nothing was "
                             "changed. Going on without the catalogue.\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(fixtures::readFile(file), before);
        EXPECT_EQ(fixtures::namesIn(std::filesystem::path(file).parent_path()), names);
    }
}

// Every command that keeps more than headers beside its catalogue (the long-term averages) goes
// by the scan: a file that is no catalogue is refused once, and nothing is put beside it.
TEST_F(CommandsTest, ACatalogueRefusedIsSaidOnceAndNothingIsKeptBesideIt) {
    const std::string notes = out.file("notes.txt");
    fixtures::writeFile(notes, {'k', 'e', 'e', 'p', '\n'});
    const std::string refusal = "haru: " + notes +
                                ": Not a haru catalogue (not an SQLite database): nothing was "
                                "changed. Going on without the catalogue.\n";
    // All outputs go to the cache directory, so that the directory with notes.txt can be required
    // to hold that file and nothing else.
    const std::vector<std::vector<std::string>> commands = {
        {"ltsa", "-q", "--average", "1", "-o", cache.file("ltsa.png")},
        {"ltsa", "-q", "--average", "1", "--netcdf", cache.file("ltsa.nc")},
        {"levels", "-q", "-o", cache.file("levels")},
        {"detect", "-q", "--band", "100-400", "-o", cache.file("calls.txt")},
        {"extract", "-q", "--from", "1045180800", "--to", "1045180801", "-o",
         cache.file("one.wav")},
    };
    // Taken by value because the loop adds options to args after copying it into plain.
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args[0] + " " + args[3]);
        std::vector<std::string> plain = args;
        // Both runs write to the same output, so the second needs -f to replace what the first
        // left. The first has it too, so that the two differ only in the catalogue.
        plain.insert(plain.end(), {"-f", "--no-catalog", data.path()});
        const auto without = run(plain);
        args.insert(args.end(), {"-f", "--catalog", notes, data.path()});
        const auto r = run(args);
        EXPECT_EQ(r.status, without.status) << r.err;
        EXPECT_EQ(r.out, without.out);
        // Equality with the refusal placed in front of the other run's messages proves three
        // things at once: it is said once, it is said first, and nothing else changes.
        EXPECT_EQ(r.err, refusal + without.err);
        EXPECT_EQ(fixtures::namesIn(out.path()), std::vector<std::string>{"notes.txt"});
        EXPECT_EQ(fixtures::readFile(notes), (fixtures::Bytes{'k', 'e', 'e', 'p', '\n'}));
    }
}

TEST_F(CommandsTest, TwoIndexersAtOnceBothFinishAndAgree) {
    fixtures::TempDir many;
    std::vector<Recording> recordings;
    // Each file holds 100 frames at 100 Hz and starts 1 s after the one before, so there are no
    // gaps. Numbering from 100000 keeps every name the same length, which makes the order of names
    // the order of times.
    for (int i = 0; i < 600; ++i)
        recordings.push_back({"REC" + std::to_string(100000 + i) + ".DAT", i * 1.0, 100, 1, 100});
    writeRecordings(many.path(), recordings);
    const std::string catalogue = cache.file("shared.sqlite");
    const std::vector<std::string> args = {"timeline",  "--json",  "-j",       "2",
                                           "--catalog", catalogue, many.path()};
    // Both processes are started before either is waited for, so they can meet in the same new
    // catalogue. Finishing the first before starting the second would test nothing shared.
    auto first = tooltest::start(args);
    auto second = tooltest::start(args);
    const auto a = tooltest::finish(first), b = tooltest::finish(second);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(lines(a.out).size(), 600u);
    EXPECT_EQ(a.out, b.out);
    const auto again = run({"timeline", "--json", "-v", "--catalog", catalogue, many.path()});
    EXPECT_EQ(again.out, a.out);
    // A third run that finds all 600 files in the catalogue shows that the two writers left it
    // complete as well as readable.
    EXPECT_NE(again.err.find("600 known from the catalogue"), std::string::npos) << again.err;

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(catalogue.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
    sqlite3_finalize(s);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM file", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // Two processes indexed the same 600 files, so a larger count would mean that a file was
    // entered twice.
    EXPECT_EQ(sqlite3_column_int(s, 0), 600);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(CommandsTest, AReadOnlyDataDirectoryIsReadAndLeftAsItIs) {
    // Root reads whatever the modes say: the tool then runs as nobody.
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    // As root the mode bits below would not stop a write, so the tool has to run as another user;
    // if that user cannot reach what it needs, the test is skipped instead of failing.
    if (root)
        if (const std::string why = tooltest::unreachableAs(kNobody); !why.empty())
            GTEST_SKIP() << why;
    for (const auto& entry : std::filesystem::directory_iterator(data.path()))
        ASSERT_EQ(::chmod(entry.path().c_str(), 0444), 0);
    // Without write permission on the directory nothing can be created in it, not even a temporary
    // file. The files' modes are set first, and the last line of the test gives the permission
    // back, since an ordinary user could not otherwise remove the directory's contents.
    ASSERT_EQ(::chmod(data.path().c_str(), 0555), 0);
    if (root) {
        // The other user must be able to pass through the parent folder, and below to create files
        // in the directories for the catalogue and the output.
        ASSERT_EQ(::chmod(std::filesystem::path(data.path()).parent_path().c_str(), 01777), 0)
            << "the temporary folder";
        ASSERT_EQ(::chmod(cache.path().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(out.path().c_str(), 0777), 0);
    }
    const auto before = fixtures::namesIn(data.path());
    tooltest::RunOptions options;
    options.user = root ? kNobody : 0;
    // The first pass opens all 11 files and the second takes them from the catalogue, which
    // therefore was written although the data directory is closed to writing. The status is 1 both
    // times: the damage is reported from the catalogue too.
    for (int pass = 0; pass < 2; ++pass) {
        const auto r = run({"timeline", "-v", data.path()}, options);
        EXPECT_EQ(r.status, 1) << r.err; // the damaged file
        EXPECT_NE(r.err.find(pass == 0 ? "11 opened" : "0 opened"), std::string::npos) << r.err;
    }
    const auto x = run({"extract", "-q", "--from", "1045180800", "--to", "1045180801", data.path(),
                        "-o", out.file("one.wav")},
                       options);
    EXPECT_EQ(x.status, 0) << x.err;
    // The same names as before mean that neither the timeline nor the extract left anything beside
    // the recordings.
    EXPECT_EQ(fixtures::namesIn(data.path()), before);
    EXPECT_TRUE(fixtures::exists(cache.file("haru/catalog.sqlite")));
    ::chmod(data.path().c_str(), 0755);
}

} // namespace
