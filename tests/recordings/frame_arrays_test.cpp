// Frames written from arrays of each sample type through a new recording, and read back into
// arrays of each type and column order; the bytes on disk checked against the stored values.
#include "recordings/frame_arrays.h"
#include "recordings/new_recording.h"
#include "recordings/recording.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>

#include "support/fixtures.h"

namespace {

// 2003-02-14 12:34:56.78 UTC, in seconds since 1970.
constexpr double kStart = 1045226096.78;

class FrameArrays : public ::testing::Test {
  protected:
    // The type must be registered first: creating a recording checks its name against the
    // registered patterns.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(sfLoadModule(HARU_MODULE_FILE, &error)) << error;
    }

    // Writes frames x channels re-centred values, interleaved, given as int16.
    std::string write(const std::vector<int16_t>& values, unsigned channels,
                      const std::string& name = "x.dat") {
        const std::string path = dir.file(name);
        std::string error;
        auto recording = haru::NewRecording::create(path, kStart, 1000, channels, true, &error);
        // Googletest's ASSERT macros return without a value, so a helper that returns a string has
        // to use EXPECT.
        EXPECT_TRUE(recording) << error;
        // The count is in frames, so the number of values should be a multiple of the channels;
        // the division would drop a remainder.
        EXPECT_TRUE(recording->write(values.data(), values.size() / channels,
                                     haru::SampleType::Int16, &error))
            << error;
        // The recording appears under its final name only once finish has succeeded.
        EXPECT_FALSE(fixtures::exists(path)) << "visible before it is finished";
        EXPECT_TRUE(recording->finish(&error)) << error;
        return path;
    }

    // T has to match the sample type by hand, as readFrames gets only a bare pointer. The start is
    // in frames and must not exceed the file's length, or the unsigned subtraction below wraps
    // round.
    template <typename T>
    std::vector<T> read(const std::string& path, const std::vector<unsigned>& channels,
                        haru::SampleType type, uint64_t start = 0) {
        std::string error;
        haru::RecordingPtr file = haru::openRecording(path, &error);
        EXPECT_TRUE(file) << error;
        std::vector<unsigned> columns;
        EXPECT_TRUE(haru::selectColumns(*file, channels, &columns, &error)) << error;
        EXPECT_TRUE(file->seek(start, &error)) << error;
        const uint64_t frames = file->frames() - start;
        // Sized by the resolved columns and not by the channels asked for, because an empty
        // request stands for all of them.
        std::vector<T> out(frames * columns.size());
        EXPECT_TRUE(file->readFrames(frames, columns, type, out.data(), &error)) << error;
        return out;
    }

    // Googletest builds a new fixture for each test, so each has its own directory and the default
    // name never clashes.
    fixtures::TempDir dir;
};

// Values spread over the whole range, many more than one internal chunk.
std::vector<int16_t> ramp(size_t count) {
    // 7919 is odd and so shares no factor with 65536: any 65536 values in a row hit each int16
    // once. The first two are -32768 and -24849. The inner cast makes the subtraction signed; in
    // size_t it would wrap.
    std::vector<int16_t> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<int16_t>(static_cast<int64_t>(i * 7919 % 65536) - 32768);
    return values;
}

TEST_F(FrameArrays, StoredAsOffsetBinaryBigEndian) {
    const std::vector<int16_t> values = {-32768, -1, 0, 1, 32767, 1234};
    const fixtures::Bytes bytes = fixtures::readFile(write(values, 2));
    ASSERT_EQ(bytes.size(), 256 + 2 * values.size());
    // Samples follow a header of 256 bytes, two bytes each with the high one first. Adding 32768
    // moves the lowest value to 0: -1 is stored as 7F FF, and 1234 as 34002, or 84 D2.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ((bytes[256 + 2 * i] << 8 | bytes[257 + 2 * i]), values[i] + 32768) << i;
}

TEST_F(FrameArrays, EachTypeAndColumnOrder) {
    constexpr unsigned kChannels = 3;
    // 40001 frames is an odd number, so blocks of any even number of frames leave a partial one at
    // the end.
    const std::vector<int16_t> values = ramp(kChannels * 40001);
    const std::string path = write(values, kChannels);
    const size_t frames = values.size() / kChannels;
    // In turn: all columns, a single one, a changed order with one left out, and one column
    // repeated.
    for (const std::vector<unsigned>& channels :
         std::vector<std::vector<unsigned>>{{}, {1}, {2, 0}, {1, 1, 0}}) {
        const std::vector<unsigned> order =
            channels.empty() ? std::vector<unsigned>{0, 1, 2} : channels;
        const auto i16 = read<int16_t>(path, channels, haru::SampleType::Int16);
        const auto i32 = read<int32_t>(path, channels, haru::SampleType::Int32);
        const auto f32 = read<float>(path, channels, haru::SampleType::Float32);
        const auto f64 = read<double>(path, channels, haru::SampleType::Float64);
        for (size_t f = 0; f < frames; ++f)
            for (size_t k = 0; k < order.size(); ++k) {
                const int16_t v = values[f * kChannels + order[k]];
                // The output is interleaved by the columns asked for, not by those of the file.
                // For {2, 0}, frame 2 and k = 1 compare output 5 with stored value 6.
                const size_t at = f * order.size() + k;
                ASSERT_EQ(i16[at], v) << f << " " << k;
                // Int32 carries the sample in its upper 16 bits; even -32768 * 65536 just fits.
                ASSERT_EQ(i32[at], v * 65536);
                // Exact comparison is sound here: 16 bits fit a float's mantissa, and dividing by
                // a power of two loses nothing.
                ASSERT_EQ(f32[at], v / 32768.0f);
                ASSERT_EQ(f64[at], v / 32768.0);
            }
    }
}

TEST_F(FrameArrays, OneChannelAsFloatsFromAPosition) {
    const std::vector<int16_t> values = ramp(50000);
    // Starting at frame 777 leaves 49223 frames, and the first one read must be value 777 of the
    // ramp.
    const auto f32 = read<float>(write(values, 1), {}, haru::SampleType::Float32, 777);
    ASSERT_EQ(f32.size(), values.size() - 777);
    for (size_t i = 0; i < f32.size(); ++i)
        ASSERT_EQ(f32[i], values[i + 777] / 32768.0f) << i;
}

TEST_F(FrameArrays, FloatsRoundAndClip) {
    // Full scale is 32768, so 0.5 becomes 16384 and 1.0 is held at 32767. The last two land
    // halfway between integers and go to the even one: 2.5 gives 2, not 3, and -0.5 gives 0.
    const std::vector<double> in = {0.5, -1.0, 1.0, 1.5, -3.0, 2.5 / 32768, -0.5 / 32768};
    std::string error;
    const std::string path = dir.file("x.dat");
    auto recording = haru::NewRecording::create(path, kStart, 1000, 1, true, &error);
    ASSERT_TRUE(recording) << error;
    ASSERT_TRUE(recording->write(in.data(), in.size(), haru::SampleType::Float64, &error));
    EXPECT_EQ(recording->clipped(), 2u); // 1.5 and -3.0; full scale 1.0 is not counted
    // Clipped samples are still written, so they count as frames.
    EXPECT_EQ(recording->frames(), in.size());
    ASSERT_TRUE(recording->finish(&error)) << error;
    EXPECT_EQ(read<int16_t>(path, {}, haru::SampleType::Int16),
              (std::vector<int16_t>{16384, -32768, 32767, 32767, -32768, 2, 0}));
}

TEST_F(FrameArrays, NanIsRefusedAndNothingIsLeft) {
    const float in[] = {0.0f, 0.1f, std::numeric_limits<float>::quiet_NaN(), 0.2f};
    std::string error;
    const std::string path = dir.file("x.dat");
    {
        // The inner block destroys the recording without finish, and only then is the directory
        // checked: giving up must also remove whatever was written so far.
        auto recording = haru::NewRecording::create(path, kStart, 1000, 2, true, &error);
        ASSERT_TRUE(recording) << error;
        EXPECT_FALSE(recording->write(in, 2, haru::SampleType::Float32, &error));
        // With two columns, the NaN at index 2 is the first value of the second frame; both
        // numbers count from 0.
        EXPECT_NE(error.find("frame 1, column 0"), std::string::npos) << error;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(FrameArrays, NamesNoTypeClaimsAreRefused) {
    std::string error;
    EXPECT_FALSE(haru::NewRecording::create(dir.file("x.wav"), kStart, 1000, 1, true, &error));
    // The refusal lists the patterns that would be accepted, and it comes before any file is made.
    EXPECT_NE(error.find("*.dat *.0??"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(FrameArrays, AnExistingFileIsKeptUnlessReplacing) {
    const std::string path = write({1, 2, 3}, 1);
    std::string error;
    // The false forbids replacing. The write helper passes true, so this call is the one that
    // meets the existing file and has to leave its contents alone.
    EXPECT_FALSE(haru::NewRecording::create(path, kStart, 1000, 1, false, &error));
    EXPECT_EQ(read<int16_t>(path, {}, haru::SampleType::Int16), (std::vector<int16_t>{1, 2, 3}));
}

TEST_F(FrameArrays, OpeningTellsSystemErrorsApart) {
    std::string error;
    int systemError = 0;
    EXPECT_FALSE(haru::openRecording(dir.file("missing.dat"), &error, &systemError));
    EXPECT_EQ(systemError, ENOENT);
    EXPECT_FALSE(haru::openRecording(dir.path(), &error, &systemError));
    EXPECT_EQ(systemError, EISDIR);
    // 300 bytes are more than the 256 of a header, so the file is refused for what it contains and
    // not for being short.
    fixtures::writeFile(dir.file("x.dat"), fixtures::Bytes(300, 'x'));
    EXPECT_FALSE(haru::openRecording(dir.file("x.dat"), &error, &systemError));
    // The variable still holds EISDIR from the call before, so 0 shows that it is reset when the
    // system reported no error.
    EXPECT_EQ(systemError, 0);
    EXPECT_FALSE(error.empty());
}

} // namespace
