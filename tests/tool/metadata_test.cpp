// The start time and the position through conversions: every format keeps what it can, says once
// what it cannot, and haru info reads it back from files this tool and other programs wrote.
#include "kavtone/kavtone.h"
#include "run_tool.h"
#include "support/fixtures.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

namespace {

using fixtures::Bytes;
using tooltest::haru;

// Converts small recordings between HaruII and other sound formats with the haru program, then
// checks through its JSON and text output which start times, positions and sample values survive.
// The fixture writes two inputs for each test, an 8-bit one with a position and a 16-bit one with
// two channels. Other inputs are written directly with libsndfile, so reading is also tested on
// files the tool did not make. Messages are counted as well as searched for, because a loss must
// be reported exactly once.
constexpr double kStart = 918995696.78; // 1999-02-14 12:34:56.78 UTC
constexpr char kStartUtc[] = "1999-02-14T12:34:56.78Z";

// The search resumes one character after each match, so overlapping matches count separately: "aa"
// occurs twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Suits a single path only, since the output is parsed as one JSON value and a second line would
// make the parse throw.
nlohmann::json infoOf(const std::string& path) {
    const auto run = haru({"info", "--json", path});
    EXPECT_EQ(run.status, 0) << path << ": " << run.err;
    // Empty output is replaced by an empty object, so a failed run is reported by the status check
    // above and not by a parse exception.
    return nlohmann::json::parse(run.out.empty() ? "{}" : run.out);
}

// Writes a file with libsndfile as another program would, with the given strings and bext chunk.
void writeOther(const std::string& path, int format, const char* date, const char* comment,
                const SF_BROADCAST_INFO* bext = nullptr) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    // A failed ASSERT returns from this helper only; the calling test carries on.
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    if (bext) {
        // sf_command takes a pointer to non-const data, so it is given a copy and the caller's
        // structure stays untouched.
        SF_BROADCAST_INFO copy = *bext;
        // The broadcast chunk has to be set before any audio is written, because it belongs to the
        // header. The strings below are set ahead of the samples too.
        ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &copy, sizeof copy), SF_TRUE);
    }
    if (date) sf_set_string(f, SF_STR_DATE, date);
    if (comment) sf_set_string(f, SF_STR_COMMENT, comment);
    const short samples[4] = {1, -1, 100, -100};
    // The call counts frames, not samples; with one channel the two are equal.
    ASSERT_EQ(sf_writef_short(f, samples, 4), 4);
    sf_close(f);
}

class Metadata : public ::testing::Test {
  protected:
    void SetUp() override {
        Bytes tag = fixtures::tagHeader("H0145N125W", "99 045:12:34:56:78");
        // 200 one-byte samples at 100 Hz last two seconds, which moves the end time in the tests
        // from 12:34:56.78 to 12:34:58.78.
        for (int i = 0; i < 200; ++i)
            tag.push_back(static_cast<unsigned char>(i));
        fixtures::writeFile(tagPath, tag);
        Bytes bir = fixtures::birHeader("103 045:12:34:56:78", 2, 11025, 2);
        std::vector<uint16_t> samples;
        // 400 samples over two channels make 200 frames. The largest value, 399 * 163 = 65037,
        // still fits 16 bits, so no value wraps and all differ.
        for (int i = 0; i < 400; ++i)
            samples.push_back(static_cast<uint16_t>(i * 163));
        fixtures::appendBigEndian(bir, samples);
        fixtures::writeFile(birPath, bir);
    }
    fixtures::TempDir dir;
    const std::string tagPath = dir.file("tag.dat"); // 8-bit, 100 Hz, a position
    const std::string birPath = dir.file("bir.dat"); // 16-bit, 11025 Hz, two channels
};

// A position-tag recording into every format: what the output keeps is read back by haru info and
// by the conversion back to HaruII; what it cannot keep is said once.
TEST_F(Metadata, EveryFormatKeepsWhatItCanAndSaysWhatItCannot) {
    // What a conversion of the position-tag recording into one format should give. A format that
    // keeps nothing may still be readable, as w64 is; raw is neither.
    struct Case {
        const char* extension;
        bool keeps;    // the start time and the position
        bool readable; // by haru info
        bool lossy;
    };
    const Case cases[] = {
        {"wav", true, true, false},  {"rf64", true, true, false},  {"flac", true, true, false},
        {"ogg", true, true, true},   {"aiff", true, true, false},  {"aif", true, true, false},
        {"caf", true, true, false},  {"w64", false, true, false},  {"au", false, true, false},
        {"voc", false, true, false}, {"raw", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string out = dir.file(std::string("out.") + c.extension);
        const auto run = haru({"convert", "-q", tagPath, out});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(count(run.err, "cannot carry the start time"), c.keeps ? 0u : 1u) << run.err;
        EXPECT_EQ(count(run.err, "is lossy"), c.lossy ? 1u : 0u) << run.err;
        // Counting line ends catches messages that nobody expected: wav must print none, ogg one
        // for the loss of quality, and w64 one for the lost start time.
        EXPECT_EQ(count(run.err, "\n"), size_t{!c.keeps} + size_t{c.lossy}) << run.err;
        // Raw output has no header from which info could read anything back.
        if (!c.readable) continue;

        const auto json = infoOf(out);
        // The variant is a property of HaruII files, so it is null for these outputs.
        EXPECT_EQ(json["variant"], nullptr);
        EXPECT_EQ(json["channels"], 1);
        EXPECT_EQ(json["sample_rate"], 100.0);
        EXPECT_EQ(json["frames"], 200);
        // Without a start there is no end time either, since the end is the start plus the
        // duration; here both must be null while the frame count stays known.
        if (!c.keeps) {
            EXPECT_EQ(json["start_time"], nullptr);
            EXPECT_EQ(json["end_time_utc"], nullptr);
            EXPECT_EQ(json["position"], nullptr);
            continue;
        }
        // Compared as an exact double: hundredths of a second must come through the format's
        // metadata without rounding.
        EXPECT_EQ(json["start_time"], kStart);
        EXPECT_EQ(json["start_time_utc"], kStartUtc);
        EXPECT_EQ(json["end_time_utc"], "1999-02-14T12:34:58.78Z");
        EXPECT_EQ(json["position"]["tag"], "H0145N125W");

        // Back to HaruII: the start time exactly; the position cannot go into a BIR header.
        const std::string back = dir.file(std::string("back-") + c.extension + ".dat");
        // This also runs for ogg, because only the metadata is compared here and not the lossy
        // samples.
        const auto again = haru({"convert", "-q", out, back});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(infoOf(back)["start_time"], kStart);
        EXPECT_EQ(count(again.err, "The position (tag H0145N125W) is not kept"), 1u) << again.err;
    }
}

// 16-bit BIR files come back byte for byte through the lossless formats that keep the start time;
// 8-bit files come back as 16-bit files with the same values.
TEST_F(Metadata, HaruIIComesBackThroughLosslessFormats) {
    const std::string written = dir.file("written.dat"); // as the module writes BIR headers
    // The fixture is first converted to HaruII, and that result is the reference. Comparing with
    // the fixture itself would also test whether its header is spelled the way the tool spells it.
    ASSERT_EQ(haru({"convert", "-q", birPath, written}).status, 0);
    for (const char* extension : {"wav", "rf64", "flac", "aiff", "caf"}) {
        const std::string out = dir.file(std::string("bir.") + extension);
        const std::string back = dir.file(std::string("bir-") + extension + ".dat");
        ASSERT_EQ(haru({"convert", "-q", written, out}).status, 0) << extension;
        const auto run = haru({"convert", "-q", out, back});
        ASSERT_EQ(run.status, 0) << extension << ": " << run.err;
        // Comparing whole files covers the header, and with it the start time, as well as the
        // samples.
        EXPECT_EQ(fixtures::readFile(back), fixtures::readFile(written)) << extension;
    }
    ASSERT_EQ(haru({"convert", "-q", tagPath, dir.file("tag.wav")}).status, 0);
    ASSERT_EQ(haru({"convert", "-q", dir.file("tag.wav"), dir.file("tag16.dat")}).status, 0);
    // The dumps are compared as text because the files differ in sample size, so their bytes
    // cannot match even when the values do.
    EXPECT_EQ(haru({"dump", dir.file("tag16.dat")}).out, haru({"dump", tagPath}).out);
    EXPECT_EQ(infoOf(dir.file("tag16.dat"))["sample_size"], 2);
}

TEST_F(Metadata, AStartTimeAnOutputCannotCarryIsRefused) {
    std::filesystem::create_directories(dir.file("out"));
    // Covers the ways to choose an output format: by the extension, by --to with a directory, and
    // by --to with standard output.
    const std::vector<std::vector<std::string>> cases = {
        {"convert", "--start-time", "2003-02-14T12:34:56Z", birPath, dir.file("x.au")},
        {"convert", "--start-time", "2003-02-14T12:34:56Z", birPath, dir.file("x.w64")},
        {"convert", "--start-time", "2003-02-14T12:34:56Z", "--to", "raw", birPath,
         dir.file("out")},
        {"convert", "--start-time", "2003-02-14T12:34:56Z", "--to", "au", birPath, "-"},
    };
    for (const auto& args : cases) {
        const auto run = haru(args, {.fileSizeLimit = -1, .environment = {}, .stdoutIsPipe = true});
        EXPECT_EQ(run.status, 2) << args.back() << ": " << run.err;
        EXPECT_NE(run.err.find("cannot carry a start time, so --start-time would be lost"),
                  std::string::npos)
            << run.err;
        // The refusal must come before the first byte of sound is sent, as output already in a
        // pipe cannot be taken back.
        EXPECT_TRUE(run.out.empty());
    }
    EXPECT_FALSE(fixtures::exists(dir.file("x.au")));
    EXPECT_FALSE(fixtures::exists(dir.file("x.w64")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
    // Where it can be carried, it is.
    ASSERT_EQ(haru({"convert", "--start-time", "2003-02-14 21:34:56.78+09:00", birPath,
                    dir.file("given.flac")})
                  .status,
              0);
    EXPECT_EQ(infoOf(dir.file("given.flac"))["start_time_utc"], "2003-02-14T12:34:56.78Z");
}

// Files from other programs: the start time where their metadata makes one, null where not.
TEST_F(Metadata, InfoReadsWhatOtherProgramsWrote) {
    SF_BROADCAST_INFO bext{};
    // The two fields hold exactly 10 and 8 characters without a terminating zero, hence memcpy and
    // not a string copy.
    std::memcpy(bext.origination_date, "2003-02-14", 10);
    std::memcpy(bext.origination_time, "12:34:56", 8);
    struct Case {
        const char* name;
        int format;
        const char* date;
        const char* comment;
        const SF_BROADCAST_INFO* bext;
        // Being a JSON value, this can hold either a string or null, so one comparison serves
        // files with and without a start time.
        nlohmann::json startUtc;
    };
    // The broadcast time has whole seconds, so it reads back as .00. A date of only "2003" is too
    // little to make a start time, while a full time is found inside the comment after the word
    // "start".
    const Case cases[] = {
        {"plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, nullptr, nullptr, nullptr, nullptr},
        {"recorder.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, nullptr, nullptr, &bext,
         "2003-02-14T12:34:56.00Z"},
        {"dated.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "2003-02-14T12:34:56.78Z", nullptr,
         nullptr, "2003-02-14T12:34:56.78Z"},
        {"year.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "2003", "field notes", nullptr, nullptr},
        {"commented.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, nullptr,
         "start 2003-02-14T12:34:56.78Z", nullptr, "2003-02-14T12:34:56.78Z"},
    };
    for (const Case& c : cases) {
        writeOther(dir.file(c.name), c.format, c.date, c.comment, c.bext);
        const auto json = infoOf(dir.file(c.name));
        EXPECT_EQ(json["start_time_utc"], c.startUtc) << c.name;
        EXPECT_EQ(json["frames"], 4) << c.name;
        EXPECT_EQ(json["data_offset"], nullptr) << c.name;
        EXPECT_EQ(json["trailing_bytes"], nullptr) << c.name;
    }
    // recorder.wav was written as 24-bit PCM, hence three bytes a sample.
    EXPECT_EQ(infoOf(dir.file("recorder.wav"))["sample_size"], 3);
    // A damaged file of a format libsndfile knows: its reason, not "not a sound file".
    Bytes cut = fixtures::readFile(dir.file("plain.wav"));
    // Thirty bytes keep the RIFF and WAVE markers but end inside the format chunk, so the file is
    // recognised as WAV and then fails to parse.
    cut.resize(30);
    fixtures::writeFile(dir.file("cut.wav"), cut);
    const auto damaged = haru({"info", dir.file("cut.wav")});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find(": Cannot read the file: Error in WAV file."), std::string::npos)
        << damaged.err;
    const auto text = haru({"info", dir.file("plain.wav")});
    EXPECT_NE(text.out.find("  start time:  none\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  format:      WAV (Microsoft), Signed 16 bit PCM\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("end time"), std::string::npos) << text.out;
}

TEST_F(Metadata, InfoShowsPositionAndTrailingBytes) {
    Bytes odd = fixtures::readFile(birPath);
    odd.push_back(7); // half a sample after the last whole frame
    odd.push_back(7);
    odd.push_back(7);
    fixtures::writeFile(dir.file("odd.dat"), odd);
    // Two channels of two bytes make a 4-byte frame, so three extra bytes stay below a frame and
    // are reported; a fourth would have completed one.
    EXPECT_EQ(infoOf(dir.file("odd.dat"))["trailing_bytes"], 3);
    const auto text = haru({"info", dir.file("odd.dat"), tagPath});
    ASSERT_EQ(text.status, 0) << text.err;
    // The end time is 200 frames / 11025 Hz = 0.018 s after 12:34:56.78, shown rounded as 56.80.
    // West longitudes print as negative numbers.
    for (const char* line :
         {"  end time:    2003-02-14 12:34:56.80 UTC (1045226096.80 s since 1970)\n",
          "  variant:     BIR\n", "  trailing:    3 bytes after the last whole frame, not read\n",
          "  variant:     position tag\n",
          "  position:    H0145N125W (tag 1, latitude 45, longitude -125)\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
}

// The module's text lists every limit of a HaruII header; the tool adds the value that breaks one.
TEST_F(Metadata, ValuesAHaruIIHeaderCannotHoldAreNamed) {
    // A WAV file can state 96000 Hz. This one carries no start time, so its case below supplies a
    // valid one, leaving the rate as the only limit broken.
    SF_INFO info{};
    info.samplerate = 96000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(dir.file("fast.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const short zero[4] = {};
    sf_writef_short(f, zero, 4);
    sf_close(f);
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // A date alone means midnight UTC, as the 2040 case shows. The 1969 case lies one second
    // before the epoch.
    const Case cases[] = {
        {{"convert", "--start-time", "2003-02-14T12:34:56Z", dir.file("fast.wav"),
          dir.file("fast.dat")},
         " The input's sample rate is 96000 Hz.\n"},
        {{"convert", "--start-time", "2040-01-01", birPath, dir.file("late.dat")},
         " The start time given is 2040-01-01 00:00:00.00 UTC.\n"},
        {{"convert", "--start-time", "1969-12-31T23:59:59Z", birPath, dir.file("early.dat")},
         " The start time given is 1969-12-31 23:59:59.00 UTC.\n"},
    };
    for (const Case& c : cases) {
        const auto run = haru(c.args);
        // These values are well-formed, so the command line is accepted and the failure is status
        // 1, unlike the status 2 for a format that carries no start time at all.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("A HaruII file can hold only start times from"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        // The list of limits and the offending value must share one line.
        EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
        // The last argument is the output path; a refused conversion must not leave a file there.
        EXPECT_FALSE(fixtures::exists(c.args.back()));
    }
}

} // namespace
