// Large reads shared among openings of the file: the same frames as one read, from any position
// and channel order, the file left after them; and a file replaced at its name is not mixed in.
#include "recordings/new_recording.h"
#include "recordings/recording.h"
#include "recordings/threaded_read.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sndfile.h>
#include <vector>

#include "support/fixtures.h"

namespace {

// A start on the hundredth of a second, given to each HaruII recording written here; the tests
// compare only frames.
constexpr double kStart = 1045226096.78;
// Enough frames of two channels that floats fill several threads' shares.
constexpr uint64_t kFrames = 3 * haru::kReadBytesPerThread / 8 + 4321;

class ThreadedRead : public ::testing::Test {
  protected:
    // Both writing and reading HaruII files need the module, so it is loaded before the first
    // test.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(sfLoadModule(HARU_MODULE_FILE, &error)) << error;
    }

    // A recording of two channels whose values follow from the frame and `seed`.
    std::string write(const std::string& name, int seed) {
        // With seed 1, element 8 (frame 4, first channel) is 8 * 7919 + 1 = 63353, stored as
        // -2183. Two neighbouring seeds differ at every element, so even one frame taken from the
        // wrong file shows.
        std::vector<int16_t> values(kFrames * 2);
        for (uint64_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<int16_t>((i * 7919 + static_cast<uint64_t>(seed)) % 65536);
        const std::string path = dir.file(name);
        std::string error;
        auto recording = haru::NewRecording::create(path, kStart, 8000, 2, true, &error);
        EXPECT_TRUE(recording) << error;
        EXPECT_TRUE(recording->write(values.data(), kFrames, haru::SampleType::Int16, &error))
            << error;
        EXPECT_TRUE(recording->finish(&error)) << error;
        return path;
    }

    // The same values in a 16-bit WAV file, written by libsndfile.
    std::string writeWav(const std::string& name, int seed) {
        // The formula has to stay the same as in write(): a test compares the two files value by
        // value.
        std::vector<short> values(kFrames * 2);
        for (uint64_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<short>((i * 7919 + static_cast<uint64_t>(seed)) % 65536);
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const std::string path = dir.file(name);
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_TRUE(f) << sf_strerror(nullptr);
        EXPECT_EQ(sf_writef_short(f, values.data(), kFrames), static_cast<sf_count_t>(kFrames));
        sf_close(f);
        return path;
    }

    // What one plain read gives from `start`.
    std::vector<float> plainRead(const std::string& path, uint64_t start, uint64_t frames) {
        // The reference for the threaded reads: one opening, one readFrames() call. Its columns
        // swap the two channels, as the {1, 0} in the tests does, and the two must change
        // together.
        std::string error;
        haru::RecordingPtr file = haru::openRecording(path, &error);
        std::vector<unsigned> columns;
        EXPECT_TRUE(haru::selectColumns(*file, {1, 0}, &columns, &error)) << error;
        EXPECT_TRUE(file->seek(start, &error)) << error;
        std::vector<float> out(frames * 2);
        EXPECT_TRUE(
            file->readFrames(frames, columns, haru::SampleType::Float32, out.data(), &error))
            << error;
        return out;
    }

    fixtures::TempDir dir;
};

TEST_F(ThreadedRead, GivesWhatOneReadGives) {
    const std::string path = write("x.dat", 1);
    // The file is opened anew for each number of threads, so every round starts from an untouched
    // position.
    for (const unsigned threads : {1U, 2U, 4U, 7U}) {
        SCOPED_TRACE(threads);
        constexpr uint64_t kSkip = 12345;
        // Leaves out frames at both ends, so the shares can't simply start at frame 0 or run to
        // the end of the file. What remains is about 64 KB short of three times
        // kReadBytesPerThread, while 4 and 7 threads are more than three.
        const uint64_t frames = kFrames - kSkip - 17;
        std::string error;
        haru::RecordingPtr file = haru::openRecording(path, &error);
        ASSERT_TRUE(file) << error;
        ASSERT_TRUE(file->seek(kSkip, &error)) << error;
        std::vector<float> out(frames * 2);
        ASSERT_TRUE(haru::readFramesThreaded(*file, frames, {1, 0}, haru::SampleType::Float32,
                                             out.data(), threads, &error))
            << error;
        EXPECT_EQ(out, plainRead(path, kSkip, frames)) << threads << " threads";
        // However the frames were shared out, the caller's recording must stand just after them,
        // as after a single read.
        EXPECT_EQ(file->tell(), kSkip + frames);
    }
}

TEST_F(ThreadedRead, AWavFileIsSharedAsWell) {
    // The expected values come from a HaruII file with the same seed, so this also checks that
    // both formats give equal floats.
    const std::vector<float> expected = plainRead(write("x.dat", 3), 0, kFrames);
    const std::string path = writeWav("x.wav", 3);
    std::string error;
    haru::RecordingPtr file = haru::openRecording(path, &error);
    ASSERT_TRUE(file) << error;
    std::vector<float> out(kFrames * 2);
    ASSERT_TRUE(haru::readFramesThreaded(*file, kFrames, {1, 0}, haru::SampleType::Float32,
                                         out.data(), 4, &error))
        << error;
    EXPECT_EQ(out, expected);
    EXPECT_EQ(file->tell(), kFrames);
}

TEST_F(ThreadedRead, AFileReplacedAtItsNameIsNotRead) {
    const std::string path = write("x.dat", 1);
    // Has to be read before the rename, while the path still leads to the first file.
    const std::vector<float> original = plainRead(path, 0, kFrames);
    std::string error;
    haru::RecordingPtr file = haru::openRecording(path, &error);
    ASSERT_TRUE(file) << error;
    // The rename moves only the name: the recording opened above keeps the first file. Another
    // opening by path would get the second, whose first value is 2 where the original has 1, so a
    // share read from it would break the comparison.
    ASSERT_EQ(std::rename(write("y.dat", 2).c_str(), path.c_str()), 0);
    std::vector<float> out(kFrames * 2);
    ASSERT_TRUE(haru::readFramesThreaded(*file, kFrames, {1, 0}, haru::SampleType::Float32,
                                         out.data(), 4, &error))
        << error;
    EXPECT_EQ(out, original);
}

} // namespace
