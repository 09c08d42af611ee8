// Files created through the host API read back with what was written.
#include "haru.h"
#include "kavtone/kavtone.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test works in its own temporary directory. sfOpen is given a path and no type, so the type
// has to be registered before a test opens a file.
class RoundTrip : public ::testing::Test {
  protected:
    void SetUp() override { registerSoundFileType(&haruType); } // a second time changes nothing
    fixtures::TempDir dir;
};

TEST_F(RoundTrip, ValuesChannelsRateAndStartTimeComeBack) {
    const std::vector<float> values = {-32768, -1, 0, 1, 32767, 12345, -20000, 2};
    constexpr unsigned kChannels = 3;
    const long frames = static_cast<long>(values.size());
    std::vector<float> buf(kChannels * values.size());
    // The buffer holds one block per channel: channel c, frame f is at c * frames + f. Channel c
    // is the values shifted by c, so swapped channels show. Channel 1 is also negated, and
    // -(-32768) = 32768 is one past the top of the range, so 1 is taken off: its frame 7 takes
    // values[0] and becomes 32767.
    for (unsigned c = 0; c < kChannels; ++c)
        for (long f = 0; f < frames; ++f)
            buf[c * frames + f] = values[(f + c) % values.size()] * (c == 1 ? -1.0f : 1.0f) -
                                  (c == 1 && values[(f + c) % values.size()] == -32768 ? 1 : 0);
    const std::vector<float> written = buf;

    for (double startTime : {0.0, 445610096.78, 1045226096.78, 1500000000.5, 2147483647.99}) {
        const std::string path = dir.file("rt.dat");
        std::string error;
        SOUNDFILE* out = sfCreate(path, &haruType, startTime, 44100.3, kChannels, &error);
        ASSERT_NE(out, nullptr) << error;
        ASSERT_TRUE(sfWrite(out, 3, buf.data(), frames, &error)) << error;
        // The second write starts 3 frames into the first block and keeps the stride of 8, so it
        // finds channel c at c * 8 + 3. Writes of 3 and 5 frames must join without a seam.
        ASSERT_TRUE(sfWrite(out, frames - 3, buf.data() + 3, frames, &error)) << error;
        EXPECT_EQ(buf, written); // the caller's samples are left alone
        ASSERT_TRUE(sfClose(out, &error)) << error;

        SOUNDFILE* in = sfOpen(path, &error);
        ASSERT_NE(in, nullptr) << error;
        EXPECT_EQ(in->nChannels, kChannels);
        EXPECT_EQ(in->sampleRate, 44100.0);
        EXPECT_EQ(in->nFrames, static_cast<uint32_t>(frames));
        // Doubles just under 2^31 are about 2.4e-7 apart, so the tolerance allows a few steps of
        // rounding and still catches a lost hundredth.
        EXPECT_NEAR(in->startTime, startTime, 1e-6) << startTime;
        std::vector<float> back(buf.size());
        ASSERT_TRUE(sfRead(in, frames, back.data(), frames, &error)) << error;
        EXPECT_EQ(back, written) << startTime;
        EXPECT_FALSE(sfRead(in, 1, back.data(), frames, &error));
        ASSERT_TRUE(sfClose(in, &error)) << error;
    }
}

// More channels than the writer's chunk holds: each frame still goes out whole.
TEST_F(RoundTrip, ManyChannelsComeBack) {
    constexpr unsigned kChannels = 5000;
    constexpr long kFrames = 3;
    std::vector<float> buf(kChannels * kFrames);
    // The 15000 samples run from -32768 to -17769 without wrapping, so all differ and one in the
    // wrong channel or frame cannot pass.
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<float>(i % 65536) - 32768.0f;
    const std::string path = dir.file("wide.dat");
    std::string error;
    SOUNDFILE* out = sfCreate(path, &haruType, 1e9, 1000, kChannels, &error);
    ASSERT_NE(out, nullptr) << error;
    ASSERT_TRUE(sfWrite(out, kFrames, buf.data(), kFrames, &error)) << error;
    ASSERT_TRUE(sfClose(out, &error)) << error;
    SOUNDFILE* in = sfOpen(path, &error);
    ASSERT_NE(in, nullptr) << error;
    std::vector<float> back(buf.size());
    ASSERT_TRUE(sfRead(in, kFrames, back.data(), kFrames, &error)) << error;
    EXPECT_EQ(back, buf);
    sfDiscard(in);
}

TEST_F(RoundTrip, StoredSamplesAreBigEndianOffsetBinary) {
    const std::string path = dir.file("bytes.dat");
    std::string error;
    SOUNDFILE* out = sfCreate(path, &haruType, 1045226096.78, 1000, 1, &error);
    ASSERT_NE(out, nullptr) << error;
    // A stored word is the rounded sample plus 32768, high byte first: 1.4 gives 0x8001 and 1.5
    // gives 0x8002. Values outside the range are held at its ends, so 40000 becomes 0xffff and
    // -40000 becomes 0.
    float samples[] = {-32768, 0, 32767, -1, 1.4f, 1.5f, 40000, -40000};
    ASSERT_TRUE(sfWrite(out, 8, samples, 8, &error)) << error;
    ASSERT_TRUE(sfClose(out, &error)) << error;
    const fixtures::Bytes bytes = fixtures::readFile(path);
    ASSERT_EQ(bytes.size(), 256u + 16);
    const fixtures::Bytes expected = {0x00, 0x00, 0x80, 0x00, 0xff, 0xff, 0x7f, 0xff,
                                      0x80, 0x01, 0x80, 0x02, 0xff, 0xff, 0x00, 0x00};
    EXPECT_EQ(fixtures::Bytes(bytes.begin() + 256, bytes.end()), expected);
    fixtures::Bytes header = fixtures::birHeader("", 1, 1000, 2);
    // The year counts from 1900 and the day from 1 January, so 103 045 is 14 February 2003, the
    // day of the start time given to sfCreate.
    const std::string date = "103 045:12:34:56:780103 045:12:34:56:7800\n";
    std::copy(date.begin(), date.end(), header.begin() + 74);
    EXPECT_EQ(fixtures::Bytes(bytes.begin(), bytes.begin() + 256), header);
}

TEST_F(RoundTrip, CreatingOverALongerFileReplacesAllOfIt) {
    const std::string path = dir.file("old.dat");
    fixtures::writeFile(path, fixtures::Bytes(10000, 0x55));
    std::string error;
    SOUNDFILE* out = sfCreate(path, &haruType, 1e9, 1000, 1, &error);
    ASSERT_NE(out, nullptr) << error;
    float sample = 0;
    ASSERT_TRUE(sfWrite(out, 1, &sample, 1, &error)) << error;
    ASSERT_TRUE(sfClose(out, &error)) << error;
    EXPECT_EQ(fixtures::readFile(path).size(), 258u);
}

TEST_F(RoundTrip, CreateRefusesWhatTheHeaderCannotHoldAndLeavesNothing) {
    std::string error;
    const std::string path = dir.file("bad.dat");
    EXPECT_EQ(sfCreate(path, &haruType, -5.0, 1000, 1, &error), nullptr);
    EXPECT_EQ(error, STR_OUT_OF_RANGE);
    EXPECT_FALSE(fixtures::exists(path));
}

// A sample write that falls short is reported by the closing check, and the file is removed.
TEST_F(RoundTrip, FailedSampleWriteIsNeverReportedAsWritten) {
    const std::string path = dir.file("full.dat");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The size limit holds for a whole process, and an ordinary process cannot raise its hard
    // limit again, so a child sets it. With SIGXFSZ ignored, a write past the limit fails with an
    // error instead of killing the child.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The header fits, and 1001 of the 2000 bytes the samples need, so the file is cut in the
        // middle of the 501st sample.
        const rlimit limit{256 + 1001, 256 + 1001};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SOUNDFILE* out = sfCreate(path, &haruType, 1e9, 1000, 1, nullptr);
        std::vector<float> samples(1000, 5.0f);
        // Code 2 tells a failed set-up from a wrong result, which is 1. _exit runs no destructors
        // or exit handlers, so the child does not tear down its copy of the parent's test.
        if (out == nullptr || !sfWrite(out, 1000, samples.data(), 1000, nullptr)) ::_exit(2);
        std::string error;
        const bool closed = sfClose(out, &error);
        ::_exit(!closed && error.find("Cannot write sound data") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fixtures::exists(path));
}

} // namespace
