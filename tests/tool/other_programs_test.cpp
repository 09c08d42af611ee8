// Start times that other programs write, read from files Debian's ffmpeg made: a bext chunk's
// time reference, what ffmpeg copies of it into FLAC and Ogg (time_reference and date), and the
// dates it writes into WAV LIST chunks and Vorbis comments.
#include "run_tool.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {

using tooltest::haru;

// 2021-06-20 12:34:56 UTC
constexpr double kMadeSecond = 1624192496;

// Runs ffmpeg quietly; true when it made its output.
bool ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

nlohmann::json infoOfMade(const std::string& path) {
    const auto run = haru({"info", "--json", path});
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out);
}

class OtherPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        // Half a second of a tone at 48 kHz, in a broadcast wave whose bext chunk counts 12:34:56
        // and 37.5 samples after midnight (a time between two hundredths).
        ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.5 "
                           "-write_bext 1 -metadata origination_date=2021-06-20 "
                           "-metadata time_reference=" +
                           std::to_string(45296LL * 48000 + 37) + " " + bwf))
            << "ffmpeg is needed (scripts/deps.sh tool)";
    }
    fixtures::TempDir dir;
    const std::string bwf = dir.file("recorder.wav");
};

TEST_F(OtherPrograms, TheBextTimeReferenceKeepsItsSamplesThroughFfmpegsCopies) {
    const double start = kMadeSecond + 37.0 / 48000;
    ASSERT_TRUE(ffmpeg("-i " + bwf + " " + dir.file("copy.flac")));
    ASSERT_TRUE(ffmpeg("-i " + bwf + " -c:a libvorbis " + dir.file("copy.ogg")));
    for (const char* name : {"recorder.wav", "copy.flac", "copy.ogg"}) {
        const auto info = infoOfMade(dir.file(name));
        ASSERT_TRUE(info["start_time"].is_number()) << name << ": " << info.dump();
        EXPECT_NEAR(info["start_time"].get<double>(), start, 1e-6) << name;
        EXPECT_EQ(info["start_time_utc"], "2021-06-20T12:34:56.00Z") << name;
    }
}

TEST_F(OtherPrograms, DatesWithATimeOfDayAreStartTimes) {
    struct Case {
        const char* name;
        const char* metadata;
        nlohmann::json startUtc;
    };
    const Case cases[] = {
        // ffmpeg writes date into the LIST chunk's ICRD.
        {"dated.wav", "-metadata date=2021-06-20T12:34:56.5Z", "2021-06-20T12:34:56.50Z"},
        {"created.flac", "-metadata creation_time=2021-06-20T12:34:56.5Z",
         "2021-06-20T12:34:56.50Z"},
        {"created.ogg", "-c:a libvorbis -metadata creation_time=2021-06-20T12:34:56Z",
         "2021-06-20T12:34:56.00Z"},
        {"day.flac", "-metadata date=2021-06-20", nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            ffmpeg("-i " + bwf + " -map_metadata -1 " + c.metadata + " " + dir.file(c.name)))
            << c.name;
        EXPECT_EQ(infoOfMade(dir.file(c.name))["start_time_utc"], c.startUtc) << c.name;
    }
}

// What ffprobe reads of the tags in `path`, one NAME=value a line.
std::string probedTags(const std::string& path) {
    const std::string out = path + ".tags";
    const std::string command = "ffprobe -v error -show_entries format_tags:stream_tags -of "
                                "default=noprint_wrappers=1 " +
                                path + " > " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const fixtures::Bytes bytes = fixtures::readFile(out);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(OtherPrograms, FfprobeReadsTheTimeReferenceOfHarusFlacAndOgg) {
    // One channel at 8000 Hz from 2003-02-14 12:34:56.78 UTC: 45296.78 s after midnight.
    fixtures::writeFile(dir.file("x.dat"), fixtures::shortBirFile());
    for (const char* name : {"x.flac", "x.ogg"}) {
        const auto run = haru({"convert", "-q", dir.file("x.dat"), dir.file(name)});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string tags = probedTags(dir.file(name));
        for (const char* tag : {"TIME_REFERENCE=362374240\n", "DATE=2003-02-14T12:34:56.78Z\n",
                                "COMMENT=start 2003-02-14T12:34:56.78Z\n"})
            EXPECT_NE(tags.find(tag), std::string::npos) << name << ": " << tags;
    }
    // ffmpeg carries the tags into a broadcast wave, whose start time haru reads back.
    ASSERT_TRUE(ffmpeg("-i " + dir.file("x.flac") + " -write_bext 1 " + dir.file("back.wav")));
    EXPECT_EQ(infoOfMade(dir.file("back.wav"))["start_time_utc"], "2003-02-14T12:34:56.78Z");
}

} // namespace
