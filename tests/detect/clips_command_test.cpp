// haru clips run as a process: a table as Raven writes it (columns in its own order, a row per
// view, extra columns, CR LF) cut from a generated deployment, clips named in order of time,
// their lengths and samples against the signal and against haru extract, the manifest, gaps, and
// an existing directory.
#include "deployment/generator.h"
#include "levels/signal_deployment.h"
#include "support/fixtures.h"
#include "tool/run_tool.h"
#include "tool/sound_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// One sample per millisecond, so a time in seconds times 1000 is the index of its sample: 9.25 s
// is sample 9250.
constexpr int kClipRate = 1000;

// Whole counts of one channel, a different value at every index.
double valueAt(int64_t index) {
    // Values stay within -10000 to 10000, so they fit 16-bit samples without rounding. Neighbours
    // lie far apart (indices 0, 1, 2 give -10000, -2081, 5838) and no value comes back within
    // 20001 indices, so a clip that starts one frame off fails at once.
    return double((index * 7919) % 20001 - 10000);
}

std::string textOf(const std::string& path) {
    const fixtures::Bytes bytes = fixtures::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A newline at the very end adds no empty last line, so the size is the header plus the rows.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Splits one CSV line. Quotes are dropped and switch the meaning of commas, so 2,"a, b",x gives
// the three cells 2, then a, b with its comma, then x. The last cell has no comma after it and is
// added after the loop; an empty line therefore gives one empty cell.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted) {
            out.push_back(cell);
            cell.clear();
        } else
            cell += c;
    }
    out.push_back(cell);
    return out;
}

// The recordings and the table are written once for the suite and shared, so a test must not
// change them. What a test writes goes into out, which is new for each test because the framework
// builds a fresh fixture object every time.
class ClipsCommand : public ::testing::Test {
  protected:
    // Three ten-second files: two in a row, then one after a gap of 5 s.
    static void SetUpTestSuite() {
        dir = new fixtures::TempDir;
        tableDir = new fixtures::TempDir;
        levelstest::writePieces(dir->path() + "/", kClipRate, 1,
                                {{"CLIP.001", 0, 10}, {"CLIP.002", 10, 10}, {"CLIP.003", 25, 10}},
                                [](int64_t index, unsigned) { return valueAt(index); });
        // As Raven writes it: its own column order, a waveform and a spectrogram row per
        // selection, an extra column, CR LF. Selection 4 has no clock time: its Begin Time (s)
        // counts recorded seconds over the files (21 s is 1 s into CLIP.003).
        std::ofstream table(tableDir->file("selections.txt"), std::ios::binary);
        // The rows are out of time order on purpose of the sorting check: selection 2 comes first.
        // It spans the file boundary at 10 s, and its waveform row has no frequencies, so those
        // must come from the spectrogram row. Selection 3 ends exactly where the gap begins, so it
        // touches the gap only once it is padded or lengthened.
        table
            << "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tLow Freq (Hz)\tHigh Freq "
               "(Hz)\tNotes\tAnnotation\tBegin Clock Time\tBegin Date\r\n"
               "2\tWaveform 1\t1\t9.5\t10.5\t\t\tx\tacross, the files\t00:00:09.500\t2003/02/14\r\n"
               "2\tSpectrogram 1\t1\t9.5\t10.5\t100\t300\tx\tacross, the files\t00:00:09.500\t"
               "2003/02/14\r\n"
               "1\tSpectrogram 1\t1\t2\t3\t50\t150\t\tfirst\t00:00:02.000\t2003/02/14\r\n"
               "3\tSpectrogram 1\t1\t19.8\t20\t50\t150\t\tat the gap\t00:00:19.800\t2003/02/14\r\n"
               "4\tSpectrogram 1\t1\t21\t21.5\t50\t150\t\tafter it\t\t\r\n";
    }
    static void TearDownTestSuite() {
        delete tableDir;
        delete dir;
    }
    // Builds a command line with the options common to the tests first, then the test's own, and
    // the deployment's directory last.
    static std::vector<std::string> args(std::vector<std::string> more, const std::string& out) {
        std::vector<std::string> a = {
            "clips", "--no-catalog", "-q", "--selections", tableDir->file("selections.txt"), "-o",
            out};
        a.insert(a.end(), more.begin(), more.end());
        a.push_back(dir->path());
        return a;
    }
    static std::vector<std::string> clipNames(const std::string& directory) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(directory))
            names.push_back(e.path().filename().string());
        // The directory iterator promises no order. Sorted by name, the clips stand in order of
        // time through their leading number, and clips.csv comes after the digits.
        std::sort(names.begin(), names.end());
        return names;
    }
    static inline fixtures::TempDir* dir = nullptr;
    static inline fixtures::TempDir* tableDir = nullptr;
    fixtures::TempDir out;
};

TEST_F(ClipsCommand, ClipsSortByTimeAndHoldTheSpansSamplesAsExtractGivesThem) {
    const std::string clips = out.file("clips");
    // A quarter second on both sides moves selection 1 from 2..3 s to 1.75..3.25 s. Selection 4
    // begins at 21 recorded seconds, which is 26 s by the clock once the 5 s gap is counted, so
    // its clip starts at 25.75 s.
    const tooltest::Run run =
        tooltest::haru(args({"--pad", "0.25", "--gaps", "zero", "-j", "3"}, clips));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(clipNames(clips),
              (std::vector<std::string>{
                  "0001_20030214T000001.75Z.wav", "0002_20030214T000009.25Z.wav",
                  "0003_20030214T000019.55Z.wav", "0004_20030214T000025.75Z.wav", "clips.csv"}));
    const std::vector<std::string> manifest = lines(textOf(clips + "/clips.csv"));
    ASSERT_EQ(manifest.size(), 5u);
    EXPECT_EQ(manifest[0], "selection,clip,begin_utc,end_utc,low_freq_hz,high_freq_hz,annotation,"
                           "source_files");
    const std::string d = dir->path();
    // The second clip stands for two rows of the table, yet has one line here. Its annotation
    // holds a comma and must come back as one cell, and it names two source files because it runs
    // over the boundary at 10 s.
    EXPECT_EQ(cells(manifest[2]),
              (std::vector<std::string>{"2", "0002_20030214T000009.25Z.wav",
                                        "2003-02-14T00:00:09.250000Z",
                                        "2003-02-14T00:00:10.750000Z", "100.000", "300.000",
                                        "across, the files", d + "/CLIP.001;" + d + "/CLIP.002"}));

    // Each clip: its frames to the sample, the signal's values (zeros in the gap), and the bytes
    // haru extract writes for the manifest's span.
    struct Want {
        int64_t first; // the signal's index of the clip's first sample
        size_t frames;
        int64_t gapFrom = -1, gapTo = -1; // clip frames [gapFrom, gapTo) are zeros
    };
    // Indices count clock time, gap included, which is why the last clip starts at 25750 and not
    // at 20750. The third clip is 19.55..20.25 s, 700 frames; the gap begins at 20 s, which is its
    // frame 450, so frames 450 to 699 are zeros.
    const Want wants[] = {{1750, 1500}, {9250, 1500}, {19550, 700, 450, 700}, {25750, 1000}};
    for (size_t i = 0; i < 4; ++i) {
        const std::vector<std::string> row = cells(manifest[i + 1]);
        const tooltest::Sound clip = tooltest::readWithSndfile(clips + "/" + row[1]);
        ASSERT_EQ(clip.frames.size(), wants[i].frames) << row[1];
        for (size_t f = 0; f < clip.frames.size(); ++f) {
            // With the defaults of -1 the second condition fails for every frame, so a clip
            // without a gap needs no case of its own.
            const bool gap = int64_t(f) >= wants[i].gapFrom && int64_t(f) < wants[i].gapTo;
            const short want = gap ? 0 : short(valueAt(wants[i].first + int64_t(f)));
            ASSERT_EQ(clip.frames[f], want) << row[1] << " frame " << f;
        }
        const std::string extracted = out.file("extract" + std::to_string(i) + ".wav");
        // The span is taken from the manifest's own text, so its times have to be precise enough
        // to cut the same frames again.
        const tooltest::Run extract =
            tooltest::haru({"extract", "--no-catalog", "-q", "--gaps", "zero", "--from", row[2],
                            "--to", row[3], d, "-o", extracted});
        ASSERT_EQ(extract.status, 0) << extract.err;
        EXPECT_EQ(tooltest::readWithSndfile(extracted).frames, clip.frames) << row[1];
    }
}

// Selection 1 has its middle at 2.5 s, so half a second around it is 2.25..2.75 s, or 500 frames.
// Selection 3 becomes 19.65..20.15 s and reaches into the gap, so the run needs zeros for gaps to
// succeed.
TEST_F(ClipsCommand, LengthCentresTheClipsAndAnyFormatWrites) {
    const std::string clips = out.file("clips");
    const tooltest::Run run =
        tooltest::haru(args({"--length", "0.5", "--to", "flac", "--gaps", "zero"}, clips));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> names = clipNames(clips);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "0001_20030214T000002.25Z.flac");
    EXPECT_EQ(tooltest::readWithSndfile(clips + "/" + names[0]).frames.size(), 500u);
}

TEST_F(ClipsCommand, AGapFailsItsClipAloneAndAFullDirectoryIsRefused) {
    const std::string clips = out.file("clips");
    // Without --gaps the padded selection 3 fails, and the status is 1 although the other clips
    // are written. The number 0003 stays unused, so a clip keeps its name whether or not its
    // neighbours succeed.
    tooltest::Run run = tooltest::haru(args({"--pad", "0.25"}, clips));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Selection 3: A gap of 5.00 s"), std::string::npos) << run.err;
    std::vector<std::string> names = clipNames(clips);
    EXPECT_EQ(names, (std::vector<std::string>{"0001_20030214T000001.75Z.wav",
                                               "0002_20030214T000009.25Z.wav",
                                               "0004_20030214T000025.75Z.wav", "clips.csv"}));
    // The header and the three clips that were written; the failed selection has no line.
    EXPECT_EQ(lines(textOf(clips + "/clips.csv")).size(), 4u);

    // This run would now succeed on all four selections, so the refusal comes from the files in
    // the directory alone, and it must leave them as they were.
    run = tooltest::haru(args({"--pad", "0.25", "--gaps", "zero"}, clips));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("holds files already; give -f"), std::string::npos) << run.err;
    EXPECT_EQ(clipNames(clips), names);
    run = tooltest::haru(args({"--pad", "0.25", "--gaps", "zero", "-f"}, clips));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(clipNames(clips).size(), 5u);
}

TEST_F(ClipsCommand, UsageErrors) {
    const std::string clips = out.file("clips");
    struct Case {
        std::vector<std::string> args;
        const char* words;
    };
    const Case cases[] = {
        {{"--pad", "1", "--length", "2"}, "not both"},
        {{"--pad", "-1"}, "padding"},
        {{"--length", "0"}, "length"},
        {{"--to", "jpg"}, "'jpg' is not a format"},
        {{"--gaps", "join"}, "--gaps"},
    };
    for (const Case& c : cases) {
        const tooltest::Run run = tooltest::haru(args(c.args, clips));
        // Status 2 is for a wrong command line, 1 for a run that fails. The cases share one output
        // path, which must still not exist after each of them: the options are refused before
        // anything is created.
        EXPECT_EQ(run.status, 2) << c.words << ": " << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(clips));
    }
}

} // namespace
