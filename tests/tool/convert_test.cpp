// haru convert, checked with libsndfile read directly and with the host library: values, layout,
// the bext start time, the byte-identical round trip, refusals, failures and the batch form.
#include "kavtone/kavtone.h"
#include "run_tool.h"
#include "sound_reading.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>

namespace {

using fixtures::Bytes;
using tooltest::haru;
using tooltest::readWithSndfile;
using tooltest::Sound;

constexpr double kStart = 1045226096.37; // 2003-02-14 12:34:56.37 UTC
constexpr unsigned kRate = 11025;        // hundredths are no whole number of samples

// A HaruII file written through the host library and the module, as the tool writes one.
void writeHaru(const std::string& path, unsigned channels, const std::vector<float>& blocks) {
    static const bool loaded = [] {
        std::string error;
        EXPECT_TRUE(sfLoadModule(HARU_MODULE_FILE, &error)) << error;
        return true;
    }();
    (void)loaded;
    std::string error;
    SOUNDFILE* sf = sfCreate(path, sfFindTypeForName(path), kStart, kRate, channels, &error);
    ASSERT_NE(sf, nullptr) << error;
    const long frames = static_cast<long>(blocks.size() / channels);
    std::vector<float> copy = blocks;
    ASSERT_TRUE(sfWrite(sf, frames, copy.data(), frames, &error)) << error;
    ASSERT_TRUE(sfClose(sf, &error)) << error;
}

// Normalised floats are full scale at 1.0; otherwise they are the integer values themselves.
void writeWithSndfile(const std::string& path, int format, unsigned channels,
                      const std::vector<float>& interleaved, bool normalised = true) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = static_cast<int>(channels);
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, normalised ? SF_TRUE : SF_FALSE);
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / channels);
    ASSERT_EQ(sf_writef_float(f, interleaved.data(), frames), frames);
    sf_close(f);
}

class ConvertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Channel blocks: channel 1 the extremes and a ramp, channel 2 its negation.
        std::vector<float> blocks;
        for (int i = 0; i < kFrames; ++i)
            blocks.push_back(static_cast<float>(i == 0 ? -32768 : i == 1 ? 32767 : i * 7 - 20000));
        for (int i = 0; i < kFrames; ++i)
            blocks.push_back(static_cast<float>(i == 0 ? 32767 : 20000 - i * 7));
        writeHaru(source, 2, blocks);
        expected = blocks;
    }
    static constexpr int kFrames = 3000;
    fixtures::TempDir dir;
    const std::string source = dir.file("source.dat");
    std::vector<float> expected; // channel blocks
};

TEST_F(ConvertTest, WavAndFlacHoldTheValuesExactlyAndWavTheStartTime) {
    for (const char* name : {"out.wav", "out.flac", "out.aiff"}) {
        const auto run = haru({"convert", "-q", source, dir.file(name)});
        ASSERT_EQ(run.status, 0) << run.err;
        const Sound s = readWithSndfile(dir.file(name));
        EXPECT_EQ(s.info.samplerate, static_cast<int>(kRate));
        EXPECT_EQ(s.info.channels, 2);
        EXPECT_EQ(s.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << name;
        ASSERT_EQ(s.info.frames, kFrames);
        for (int i = 0; i < kFrames; ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(s.frames[i * 2 + c], expected[c * kFrames + i]) << name << " " << i;
        if (std::strcmp(name, "out.wav") != 0) continue;
        ASSERT_TRUE(s.hasBext);
        EXPECT_EQ(std::string(s.bext.origination_date, 10), "2003-02-14");
        EXPECT_EQ(std::string(s.bext.origination_time, 8), "12:34:56");
        const uint64_t reference =
            (uint64_t{s.bext.time_reference_high} << 32) | s.bext.time_reference_low;
        EXPECT_EQ(reference, 499392479u); // round(45296.37 s * 11025 Hz)
        // The chunk as stored: version 2, its five loudness fields marked as not used (0x7FFF),
        // at byte 346 of the chunk's data and from byte 412 on.
        const Bytes bytes = fixtures::readFile(dir.file(name));
        const std::string text(bytes.begin(), bytes.end());
        const size_t chunk = text.find("bext");
        ASSERT_NE(chunk, std::string::npos);
        const auto field = [&](size_t at) {
            return bytes[chunk + 8 + at] | bytes[chunk + 9 + at] << 8;
        };
        EXPECT_EQ(field(346), 2);
        for (size_t at = 412; at < 422; at += 2)
            EXPECT_EQ(field(at), 0x7FFF) << at;
    }
}

TEST_F(ConvertTest, HaruToWavToHaruIsByteIdentical) {
    ASSERT_EQ(haru({"convert", source, dir.file("a.wav")}).status, 0);
    const auto back = haru({"convert", dir.file("a.wav"), dir.file("back.dat")});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(fixtures::readFile(dir.file("back.dat")), fixtures::readFile(source));
}

TEST_F(ConvertTest, PositionTagFilesBecomeBirFilesWithTheSameValues) {
    Bytes tag = fixtures::tagHeader("H0145N125W", "99 045:12:34:56:78");
    tag.insert(tag.end(), {0, 1, 128, 200, 255});
    fixtures::writeFile(dir.file("tag.dat"), tag);
    const auto run = haru({"convert", "-q", dir.file("tag.dat"), dir.file("bir.001")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The writer has no position-tag variant, and the tool says so.
    EXPECT_EQ(run.err, "haru: " + dir.file("tag.dat") +
                           ": The position (tag H0145N125W) is not kept: HaruII files are "
                           "written with a BIR header, which has no position.\n");
    std::string error;
    SOUNDFILE* sf = sfOpen(dir.file("bir.001"), &error);
    ASSERT_NE(sf, nullptr) << error;
    EXPECT_EQ(sf->sampleSize, 2);
    EXPECT_EQ(sf->sampleRate, 100.0);
    EXPECT_EQ(sf->startTime, 918995696.78);
    float values[5];
    ASSERT_TRUE(sfRead(sf, 5, values, 5, &error)) << error;
    EXPECT_EQ(std::vector<float>(values, values + 5),
              (std::vector<float>{-32768, -32512, 0, 18432, 32512}));
    sfDiscard(sf);
}

TEST_F(ConvertTest, OtherFormatsAreScaledRoundedAndClippedAndNeedAStartTime) {
    // Float input: scaled to 16 bits; values past full scale are clipped and counted, full scale
    // itself is not.
    writeWithSndfile(dir.file("f.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1,
                     {0.5f, -0.25f, 1.5f, -2.0f, 0.000016f, 0.9999f, 1.0f, -1.0f});
    const auto noTime = haru({"convert", dir.file("f.wav"), dir.file("f.dat")});
    EXPECT_EQ(noTime.status, 1);
    EXPECT_NE(noTime.err.find("--start-time"), std::string::npos) << noTime.err;
    EXPECT_FALSE(fixtures::exists(dir.file("f.dat")));

    const auto run = haru({"convert", "--start-time", "2003-02-14T12:34:56.7Z", dir.file("f.wav"),
                           dir.file("f.dat")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("2 samples lay outside the 16-bit range"), std::string::npos) << run.err;
    const auto dump = haru({"dump", dir.file("f.dat")});
    EXPECT_EQ(dump.out, "16384\n-8192\n32767\n-32768\n1\n32765\n32767\n-32768\n");
    EXPECT_NE(haru({"info", dir.file("f.dat")}).out.find("2003-02-14 12:34:56.70 UTC"),
              std::string::npos);

    // 16-bit input maps exactly; seconds since 1970 are accepted too.
    writeWithSndfile(dir.file("s.au"), SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, {-32768, 32767, 1, 0},
                     false);
    ASSERT_EQ(
        haru({"convert", "--start-time", "86400", dir.file("s.au"), dir.file("s.dat")}).status, 0);
    EXPECT_EQ(haru({"dump", dir.file("s.dat")}).out, "-32768 32767\n1 0\n");
    EXPECT_NE(haru({"info", dir.file("s.dat")}).out.find("1970-01-02 00:00:00.00 UTC"),
              std::string::npos);
}

TEST_F(ConvertTest, ExistingOutputsAndTheInputItselfAreRefused) {
    fixtures::writeFile(dir.file("taken.wav"), {'k', 'e', 'e', 'p'});
    const auto refused = haru({"convert", source, dir.file("taken.wav")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("haru: " + dir.file("taken.wav") + ": The output exists already"),
              std::string::npos);
    EXPECT_EQ(fixtures::readFile(dir.file("taken.wav")), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(haru({"convert", "-f", source, dir.file("taken.wav")}).status, 0);
    EXPECT_EQ(readWithSndfile(dir.file("taken.wav")).info.frames, kFrames);

    // The same file under another name is refused even with -f.
    ASSERT_EQ(::link(dir.file("taken.wav").c_str(), dir.file("alias.dat").c_str()), 0);
    const Bytes before = fixtures::readFile(dir.file("taken.wav"));
    const auto same = haru({"convert", "-f", dir.file("taken.wav"), dir.file("alias.dat")});
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("the input file itself"), std::string::npos) << same.err;
    EXPECT_EQ(fixtures::readFile(dir.file("taken.wav")), before);
}

TEST_F(ConvertTest, AFailedWriteLeavesNothingAtTheOutputAndTheInputUntouched) {
    ASSERT_EQ(haru({"convert", source, dir.file("in.wav")}).status, 0);
    const Bytes haruBefore = fixtures::readFile(source);
    const Bytes wavBefore = fixtures::readFile(dir.file("in.wav"));
    const auto namesBefore = fixtures::namesIn(dir.path());
    // Both directions, each stopped by a file size limit part way through the samples; the
    // encoders' outputs (which compress the ramps) within their first blocks.
    for (const auto& [in, out, limit] : {std::tuple{source, dir.file("cut.wav"), 4096},
                                         {dir.file("in.wav"), dir.file("cut.dat"), 4096},
                                         {source, dir.file("cut.flac"), 300},
                                         {source, dir.file("cut.ogg"), 1000}}) {
        const auto run = haru({"convert", in, out}, {.fileSizeLimit = limit, .environment = {}});
        EXPECT_EQ(run.status, 1) << out;
        EXPECT_NE(run.err.find("haru: " + in + ": "), std::string::npos) << run.err;
        EXPECT_EQ(fixtures::namesIn(dir.path()), namesBefore)
            << out; // no output, no temporary file
    }
    EXPECT_EQ(fixtures::readFile(source), haruBefore);
    EXPECT_EQ(fixtures::readFile(dir.file("in.wav")), wavBefore);
}

TEST_F(ConvertTest, BatchConvertsEachFileAndReportsTheOneThatFails) {
    std::vector<std::string> args = {"convert", "-q", "-j", "3", "--to", "wav"};
    for (int i = 0; i < 5; ++i) {
        const std::string name = dir.file("in" + std::to_string(i) + ".dat");
        std::filesystem::copy_file(source, name);
        args.push_back(name);
    }
    fixtures::writeFile(dir.file("bad.dat"), Bytes(300, 'x'));
    args.insert(args.begin() + 8, dir.file("bad.dat"));
    std::filesystem::create_directory(dir.file("out"));
    args.push_back(dir.file("out"));

    const auto run = haru(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("haru: " + dir.file("bad.dat") + ": "), std::string::npos) << run.err;
    EXPECT_EQ(fixtures::namesIn(dir.file("out")),
              (std::vector<std::string>{"in0.wav", "in1.wav", "in2.wav", "in3.wav", "in4.wav"}));
    for (int i = 0; i < 5; ++i) {
        const Sound s = readWithSndfile(dir.file("out/in" + std::to_string(i) + ".wav"));
        EXPECT_EQ(s.info.frames, kFrames);
        EXPECT_EQ(s.frames[1], 32767);
    }
    // Run again: every output exists now and is refused without -f.
    args.erase(args.begin() + 8);
    EXPECT_EQ(haru(args).status, 1);
    args.insert(args.begin() + 1, "-f");
    EXPECT_EQ(haru(args).status, 0);
}

// One --start-time for several inputs would stamp every output with it: refused unless that is
// what --allow-same-start says is meant; one input takes it as always.
TEST_F(ConvertTest, OneStartTimeForSeveralInputsNeedsToBeMeant) {
    std::filesystem::copy_file(source, dir.file("other.dat"));
    const std::vector<std::string> batch = {"convert",      "-q",
                                            "--to",         "wav",
                                            "--start-time", "2003-02-14T12:00:00Z",
                                            source,         dir.file("other.dat"),
                                            dir.file("out")};
    const auto refused = haru(batch);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--start-time would give all 2 outputs the same start time"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fixtures::exists(dir.file("out")));
    std::vector<std::string> meant = batch;
    meant.insert(meant.begin() + 2, "--allow-same-start");
    EXPECT_EQ(haru(meant).status, 0);
    EXPECT_EQ(fixtures::namesIn(dir.file("out")),
              (std::vector<std::string>{"other.wav", "source.wav"}));
    EXPECT_EQ(haru({"convert", "-q", "--to", "wav", "--start-time", "2003-02-14T12:00:00Z", source,
                    dir.file("one")})
                  .status,
              0);
    EXPECT_EQ(
        haru({"convert", "-q", "--to", "wav", "--allow-same-start", source, dir.file("x")}).status,
        2)
        << "without --start-time";
}

// The output directory is made with its parents, as levels -o makes its own; where none of the
// outputs could be written, the directories made are gone again.
TEST_F(ConvertTest, BatchMakesItsDirectoryAndItsParents) {
    const auto made = haru({"convert", "-q", "--to", "flac", source, dir.file("new/deeper")});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(fixtures::namesIn(dir.file("new/deeper")), std::vector<std::string>{"source.flac"});
    fixtures::writeFile(dir.file("bad.dat"), Bytes(300, 'x'));
    const auto failed =
        haru({"convert", "-q", "--to", "flac", dir.file("bad.dat"), dir.file("other/deeper")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(fixtures::exists(dir.file("other")));
    fixtures::writeFile(dir.file("taken"), Bytes(3, 'x'));
    const auto file = haru({"convert", "-q", "--to", "flac", source, dir.file("taken")});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err, "haru: " + dir.file("taken") +
                            ": Cannot make the directory: a file of that name is there.\n");
}

} // namespace
