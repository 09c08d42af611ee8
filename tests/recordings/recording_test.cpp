// Recordings of every format opened one way: HaruII through the module, the rest through
// libsndfile, from a path or from bytes without a descriptor. Arrays of frames hold what
// libsndfile itself gives for each sample type; channel blocks hold the values on the 16-bit
// scale; refusals say why.
#include "recordings/recording.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sndfile.h>
#include <sys/stat.h>
#include <vector>

#include "support/fixtures.h"

namespace {

// writeSound() gives every file this shape, and columnsOf() and the index sums in the tests take
// kChannels as the width of a frame. A file with another number of channels can't go through
// columnsOf().
constexpr int kRate = 1000;
constexpr unsigned kChannels = 3;
constexpr sf_count_t kFrames = 5000; // several of the reader's chunks

// Bytes in memory, handed out at any offset, with no descriptor behind them.
class MemoryBytes final : public haru::ByteSource {
  public:
    // Takes its own copy of the bytes, so the source stays valid after the caller's buffer is
    // gone. Nothing changes them later, and each read brings its own offset, so there is no
    // position to share between readers.
    MemoryBytes(fixtures::Bytes bytes, std::string name)
        : bytes_(std::move(bytes)), name_(std::move(name)) {}
    int64_t readAt(uint64_t offset, void* buffer, size_t n, std::string*) override {
        // An offset at or past the end gives 0 bytes, as at the end of a file. The check has to
        // come first: the subtraction below is unsigned and would wrap to a huge count.
        if (offset >= bytes_.size()) return 0;
        // A read across the end is cut short rather than refused: with 10 bytes held, 4 asked for
        // at offset 8 give 2.
        const size_t count = std::min<size_t>(n, bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, count);
        return static_cast<int64_t>(count);
    }
    std::optional<uint64_t> size(std::string*) override { return bytes_.size(); }
    const std::string& name() const override { return name_; }

  private:
    fixtures::Bytes bytes_;
    std::string name_;
};

// Frame i, channel c: values over the whole 32-bit range, some at full scale.
int32_t value(sf_count_t i, unsigned c) {
    // Frames 0, 997, 1994 and so on up to 4985 hold the extremes, the lowest value in channel 0
    // and the highest in the others, so conversions are tried at both ends of the range.
    if (i % 997 == 0) return c == 0 ? INT32_MIN : INT32_MAX;
    // The product is formed in 64 bits and cut to its low 32, then read as signed: frame 1 of
    // channel 0 is 2654435761, which becomes -1640531535.
    return static_cast<int32_t>(static_cast<uint32_t>(i * 2654435761u + c * 40503u));
}

// Writes the frames of value() through libsndfile, which converts them to the format asked for. A
// format of fewer bits, or a lossy one, keeps less than value() gave, so the tests compare with
// what libsndfile reads back and not with value() itself.
std::string writeSound(const std::string& path, int format) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_TRUE(f) << sf_strerror(nullptr);
    std::vector<int> frames(static_cast<size_t>(kFrames) * kChannels);
    for (sf_count_t i = 0; i < kFrames; ++i)
        for (unsigned c = 0; c < kChannels; ++c)
            frames[static_cast<size_t>(i) * kChannels + c] = value(i, c);
    EXPECT_EQ(sf_writef_int(f, frames.data(), kFrames), kFrames);
    // Closing completes the file, so the path may be opened as soon as it is returned.
    sf_close(f);
    return path;
}

// All frames as libsndfile reads them into an array of T.
template <typename T> std::vector<T> libsndfileFrames(const std::string& path) {
    // libsndfile wants the format field zero when it opens a file for reading, and fills in the
    // frames and channels that size the array below.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<T> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    if constexpr (std::is_same_v<T, short>) sf_readf_short(f, frames.data(), info.frames);
    if constexpr (std::is_same_v<T, int>) sf_readf_int(f, frames.data(), info.frames);
    if constexpr (std::is_same_v<T, float>) sf_readf_float(f, frames.data(), info.frames);
    if constexpr (std::is_same_v<T, double>) sf_readf_double(f, frames.data(), info.frames);
    sf_close(f);
    return frames;
}

// Frames of the columns (channel numbers) picked out of interleaved frames of every channel.
template <typename T>
std::vector<T> columnsOf(const std::vector<T>& all, const std::vector<unsigned>& channels,
                         uint64_t first, uint64_t frames) {
    // For channels {2, 0, 2}, frame 1234 gives the elements 3704, 3702 and 3704 of the interleaved
    // array.
    std::vector<T> picked;
    for (uint64_t i = first; i < first + frames; ++i)
        for (unsigned c : channels)
            picked.push_back(all[i * kChannels + c]);
    return picked;
}

// Reads from frame `first` to the end in the channel order given; an empty list stands for all
// channels. T has to be the C++ type that `type` names, since the buffer is handed over untyped.
// It seeks before it reads, so it can be called again on a recording that an earlier read left at
// its end.
template <typename T>
std::vector<T> readAs(haru::Recording& r, haru::SampleType type,
                      const std::vector<unsigned>& channels, uint64_t first) {
    std::string error;
    std::vector<unsigned> columns;
    EXPECT_TRUE(haru::selectColumns(r, channels, &columns, &error)) << error;
    EXPECT_TRUE(r.seek(first, &error)) << error;
    const uint64_t frames = r.framesLeft();
    std::vector<T> out(frames * columns.size());
    EXPECT_TRUE(r.readFrames(frames, columns, type, out.data(), &error)) << error;
    EXPECT_EQ(r.tell(), r.frames());
    return out;
}

// Each test gets a fixture object of its own and with it a fresh directory, so tests can use the
// same file names.
class Recording : public ::testing::Test {
  protected:
    // The module is loaded once, before the first test of the suite, as HaruII files are opened
    // through it.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(sfLoadModule(HARU_MODULE_FILE, &error)) << error;
    }
    fixtures::TempDir dir;
};

// One format to try. The flag is also what wholeSamples() must answer, and it decides how the
// expected block values are worked out.
struct FormatCase {
    const char* name;
    int format;
    bool whole; // blocks hold whole 16-bit values
};

TEST_F(Recording, EveryFormatReadsAsLibsndfileReadsIt) {
    const FormatCase cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
        {"d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false},
        {"e.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {"f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"g.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
        {"h.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
        {"i.caf", SF_FORMAT_CAF | SF_FORMAT_DOUBLE, false},
        {"j.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
    };
    const std::vector<unsigned> reordered = {2, 0, 2}; // any order, repeats allowed
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeSound(dir.file(c.name), c.format);
        std::string error;
        const haru::RecordingPtr r = haru::openRecording(path, &error);
        ASSERT_TRUE(r) << error;
        EXPECT_EQ(r->frames(), static_cast<uint64_t>(kFrames));
        EXPECT_EQ(r->channels(), kChannels);
        EXPECT_EQ(r->sampleRate(), kRate);
        EXPECT_EQ(r->wholeSamples(), c.whole);
        // No sound file of the module stands behind these formats, and they carry no start time; a
        // HaruII recording has both.
        EXPECT_FALSE(r->soundFile());
        EXPECT_FALSE(r->info().startTime);

        EXPECT_EQ(readAs<short>(*r, haru::SampleType::Int16, {}, 0), libsndfileFrames<short>(path));
        EXPECT_EQ(readAs<int>(*r, haru::SampleType::Int32, {}, 0), libsndfileFrames<int>(path));
        EXPECT_EQ(readAs<double>(*r, haru::SampleType::Float64, {}, 0),
                  libsndfileFrames<double>(path));
        // Starting inside the file with a repeated channel tests the seek and the column order
        // together: 3766 frames of three columns each.
        EXPECT_EQ(readAs<float>(*r, haru::SampleType::Float32, reordered, 1234),
                  columnsOf(libsndfileFrames<float>(path), reordered, 1234, kFrames - 1234));

        // Blocks of channels 1 and 3: libsndfile's floats on the 16-bit scale, exact for
        // 16-bit and 8-bit samples.
        ASSERT_TRUE(r->selectChannels({2, 0}, &error)) << error;
        ASSERT_TRUE(r->seek(100, &error)) << error;
        // The stride is one more than the block, so the second block starts at element 3001 and
        // not at 3000. A reader that packed the blocks together would fail here.
        constexpr unsigned long kBlock = 3000, kStride = 3001;
        std::vector<float> blocks(2 * kStride);
        ASSERT_TRUE(r->read(kBlock, blocks.data(), kStride, &error)) << error;
        const std::vector<float> floats = libsndfileFrames<float>(path);
        const std::vector<short> shorts = libsndfileFrames<short>(path);
        for (unsigned j = 0; j < 2; ++j)
            for (unsigned long i = 0; i < kBlock; i += 7) {
                // Turns a place in a block into one in the interleaved array, counting the 100
                // frames skipped: sample 7 of the second block is element 107 * 3 + 2 = 323.
                const size_t at = (100 + i) * kChannels + (j == 0 ? 0 : 2);
                const float expected = c.whole ? shorts[at] : floats[at] * 32768.0f;
                ASSERT_EQ(blocks[j * kStride + i], expected) << j << " " << i;
            }
    }
}

TEST_F(Recording, HaruIIAndItsWavCopyGiveTheSameValues) {
    const fixtures::Bytes bir = fixtures::shortBirFile();
    fixtures::writeFile(dir.file("x.dat"), bir);
    std::string error;
    // The variable has the name of the namespace, but a name in front of :: is never looked up as
    // a variable, so haru:: still means the namespace below.
    const haru::RecordingPtr haru = haru::openRecording(dir.file("x.dat"), &error);
    ASSERT_TRUE(haru) << error;
    ASSERT_TRUE(haru->soundFile());
    EXPECT_EQ(haru->info().startTime, 1045226096.78);
    EXPECT_EQ(haru->info().variant, haru::HeaderVariant::Bir);
    std::vector<float> blocks(4);
    ASSERT_TRUE(haru->read(4, blocks.data(), 4, &error)) << error;
    EXPECT_EQ(blocks, (std::vector<float>{-32768, 0, 32767, 7232}));
    // A 16-bit sample fills the upper half of the 32-bit value, so full scale is 32767 * 65536 =
    // 2147418112 and not INT32_MAX.
    EXPECT_EQ(readAs<int>(*haru, haru::SampleType::Int32, {}, 0),
              (std::vector<int>{INT32_MIN, 0, 32767 << 16, 7232 << 16}));

    // The same bytes from memory: the module reads them through a memory file.
    const haru::RecordingPtr copy =
        haru::openRecording(std::make_shared<MemoryBytes>(bir, "copy.dat"), &error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(copy->info().startTime, 1045226096.78);
    EXPECT_EQ(readAs<short>(*copy, haru::SampleType::Int16, {}, 1),
              (std::vector<short>{0, 32767, 7232}));
    // Bytes in memory can't be opened a second time, and reopen() has to say so by returning
    // nothing.
    EXPECT_FALSE(copy->reopen());
}

TEST_F(Recording, BytesWithoutADescriptorReadAsTheFile) {
    const std::string path = writeSound(dir.file("x.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::string error;
    const haru::RecordingPtr r =
        haru::openRecording(std::make_shared<MemoryBytes>(fixtures::readFile(path), "x"), &error);
    ASSERT_TRUE(r) << error;
    // With no descriptor to hand on, libsndfile has to be fed through readAt(), and still gives
    // the frames it gives from the file.
    EXPECT_EQ(r->descriptor(), -1);
    EXPECT_EQ(readAs<short>(*r, haru::SampleType::Int16, {1}, 4000),
              columnsOf(libsndfileFrames<short>(path), {1}, 4000, kFrames - 4000));
}

TEST_F(Recording, ReadsAndSeeksStayInsideTheRecording) {
    const std::string wav = writeSound(dir.file("x.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    fixtures::writeFile(dir.file("x.dat"), fixtures::shortBirFile());
    for (const std::string& path : {wav, dir.file("x.dat")}) {
        SCOPED_TRACE(path);
        std::string error;
        const haru::RecordingPtr r = haru::openRecording(path, &error);
        ASSERT_TRUE(r) << error;
        // Channels are numbered from 0 in calls but from 1 in messages, so 7 is refused as channel
        // 8.
        EXPECT_FALSE(r->selectChannels({7}, &error));
        EXPECT_NE(error.find("There is no channel 8"), std::string::npos) << error;
        EXPECT_FALSE(r->seek(r->frames() + 1, &error));
        ASSERT_TRUE(r->seek(r->frames() - 1, &error)) << error;
        // Room for all three channels of the WAV file at a stride of 2; the HaruII file has one
        // channel and uses less.
        std::vector<float> blocks(2 * kChannels);
        // One frame is left, so two are refused. The read of one frame after it succeeds only if
        // the refusal left the position where it was.
        EXPECT_FALSE(r->read(2, blocks.data(), 2, &error));
        ASSERT_TRUE(r->read(1, blocks.data(), 2, &error)) << error;
        EXPECT_EQ(r->framesLeft(), 0u);
    }
}

TEST_F(Recording, ACutFileSaysWhereItEnds) {
    // A FLAC stream counts its frames in its first block, whatever follows.
    const std::string path = writeSound(dir.file("x.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    struct stat s {};
    ASSERT_EQ(::stat(path.c_str(), &s), 0);
    ASSERT_EQ(::truncate(path.c_str(), s.st_size / 2), 0);
    std::string error;
    const haru::RecordingPtr r = haru::openRecording(path, &error);
    // Opening succeeds, as the header still promises 5000 frames; the loss shows only when the
    // read runs past the cut.
    ASSERT_TRUE(r) << error;
    std::vector<float> blocks(3 * 5000);
    EXPECT_FALSE(r->read(5000, blocks.data(), 5000, &error));
    // libsndfile finds the stream cut, or it ends early: either way the text says where.
    EXPECT_TRUE(error.starts_with("Cannot read the file")) << error;
    EXPECT_NE(error.find(" of its 5000 frames"), std::string::npos) << error;
}

TEST_F(Recording, RefusalsSayWhy) {
    fixtures::writeFile(dir.file("text.wav"), fixtures::Bytes(300, 'x'));
    fixtures::Bytes riff =
        fixtures::readFile(writeSound(dir.file("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // The RIFF header takes 12 bytes and the chunk's own header 8, so 30 bytes leave 10 of the
    // format fields.
    riff.resize(30); // a RIFF header cut inside its format chunk
    fixtures::writeFile(dir.file("cut.wav"), riff);
    fixtures::Bytes bir = fixtures::shortBirFile();
    bir.resize(100);
    fixtures::writeFile(dir.file("cut.dat"), bir);
    // Opening a pipe to read normally waits for a writer, and none comes here: the refusal must
    // arrive without that wait, or the test hangs.
    ASSERT_EQ(::mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
    struct Case {
        std::string path;
        // The errno expected when the system refused the file, 0 when the reason lies in the file
        // itself.
        int systemError;
        const char* text; // the start of the reason
    };
    const Case cases[] = {
        {dir.file("missing.wav"), ENOENT, "Cannot open the file: No such file or directory"},
        {dir.path(), EISDIR, "Cannot open the file: it is a directory."},
        {dir.file("pipe.wav"), 0, "not a regular file"},
        {dir.file("text.wav"), 0, "Not a sound file of a known type"},
        {dir.file("cut.wav"), 0, "Cannot read the file: "},
        {dir.file("cut.dat"), 0, "the header is cut short: 100 of 256 bytes"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Starts at a value no case expects, so a 0 afterwards shows that openRecording() set it.
        int systemError = -1;
        EXPECT_FALSE(haru::openRecording(c.path, &error, &systemError)) << c.path;
        EXPECT_EQ(systemError, c.systemError) << c.path;
        EXPECT_TRUE(error.starts_with(c.text)) << c.path << ": " << error;
    }
}

} // namespace
