// Windows of a deployment as the page shows them: the audio holds the window's samples exactly,
// gap slots and time beyond the recordings as zeros, at the rate times the speed; the spectrogram
// tile is the plot area alone, grey where nothing is recorded; limits and refusals in words.
#include "generator.h"
#include "pictures/colormap.h"
#include "pictures/drawing.h"
#include "support/fixtures.h"
#include "support/png_image.h"
#include "views/window.h"

#include <gtest/gtest.h>

#include <sndfile.h>

namespace {

using namespace deploymenttest;

// One window and what its audio has to hold. The pieces cover the audio from frame 0 to its end,
// in order. The rate is the one the WAV states, the recording's own times the speed, so a window
// of 1000 Hz recordings at speed 0.5 has to say 500.
struct WavCase {
    const char* what;
    double from, to; // after kT0
    unsigned channel;
    double speed;
    int rate;
    // (first frame, frames, recording index or -1 for zeros, its first frame)
    std::vector<std::tuple<uint64_t, uint64_t, int, uint64_t>> pieces;
};

class WindowAudio : public StandardDeploymentTest<WavCase> {};

TEST_P(WindowAudio, HoldsTheWindowsSamplesExactly) {
    const WavCase& c = GetParam();
    std::string wav, error;
    ASSERT_TRUE(
        haru::windowWav(*deployment, kT0 + c.from, kT0 + c.to, c.channel, c.speed, &wav, &error))
        << error;
    // The WAV is made in memory but libsndfile opens it by path, so it goes through a file.
    // Reading it with a separate library checks the header along with the samples.
    fixtures::TempDir dir;
    const std::string path = dir.file("window.wav");
    fixtures::writeFile(path, fixtures::Bytes(wav.begin(), wav.end()));
    // For reading, sf_open wants the format field to be zero, hence the braces.
    SF_INFO info{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<short> samples(size_t(info.frames));
    ASSERT_EQ(sf_readf_short(in, samples.data(), info.frames), info.frames);
    sf_close(in);
    uint64_t expected = 0;
    for (const auto& [first, frames, index, from] : c.pieces) {
        // A hole or an overlap between the pieces of a case fails here, as it would otherwise
        // leave frames unchecked or check them twice.
        ASSERT_EQ(first, expected) << "pieces in order";
        for (uint64_t k = 0; k < frames; ++k) {
            // A negative index asks for zeros. Channels count from 1 in the request and from 0 in
            // sampleValue.
            const float want = index < 0 ? 0 : sampleValue(size_t(index), from + k, c.channel - 1);
            ASSERT_EQ(samples[first + k], short(want)) << c.what << " frame " << first + k;
        }
        expected += frames;
    }
    EXPECT_EQ(uint64_t(info.frames), expected) << c.what;
}

// Speed changes the stated rate, not the number of frames. The first case is 15 s at 1000 Hz: 5 s
// to the end of recording 2, 6.5 s of gap, 3.5 s of recording 3, or 5000 + 6500 + 3500 = 15000
// frames. The last is 2.5 s at 2000 Hz: recording 8 ends after its frame 9999, which leaves 5000 -
// 2407 = 2593 zeros.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowAudio,
    ::testing::Values(WavCase{"across a file boundary and a gap, sped up",
                              25,
                              40,
                              2,
                              2,
                              2000,
                              {{0, 5000, 2, 5000}, {5000, 6500, -1, 0}, {11500, 3500, 3, 0}}},
                      WavCase{"from before the first recording, slowed down",
                              -2,
                              1,
                              1,
                              0.5,
                              500,
                              {{0, 2000, -1, 0}, {2000, 1000, 0, 0}}},
                      WavCase{"past the last recording",
                              75,
                              77.5,
                              1,
                              1,
                              2000,
                              {{0, 2407, 8, 7593}, {2407, 2593, -1, 0}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The tests on this fixture are plain TEST_F and don't read the int parameter.
class WindowTile : public StandardDeploymentTest<int> {
  protected:
    // Which of the tile's columns are all gap grey.
    std::vector<bool> greyColumns(double from, double to, int width) {
        haru::SpectrogramTileSettings settings;
        settings.look.width = width;
        settings.look.height = 64;
        haru::LevelTile tile;
        std::string error;
        EXPECT_TRUE(haru::windowSpectrogramTile(*deployment, kT0 + from, kT0 + to, 1, settings,
                                                &tile, &error))
            << error;
        fixtures::TempDir dir;
        fixtures::writeFile(dir.file("t.png"), fixtures::Bytes(tile.png.begin(), tile.png.end()));
        const fixtures::PngImage image(dir.file("t.png"));
        EXPECT_TRUE(image.ok());
        EXPECT_EQ(image.width(), width);
        EXPECT_EQ(image.height(), 64);
        // The top byte is masked off so that the comparison is of the 24 colour bits.
        const uint32_t grey = haru::rgbPixel(haru::kGapColour) & 0xffffff;
        std::vector<bool> columns;
        for (int x = 0; x < image.width(); ++x) {
            // One pixel of another colour clears the column, so a stray grey pixel inside a
            // spectrum doesn't count as a gap.
            bool all = true;
            for (int y = 0; y < image.height(); ++y)
                all = all && image.pixel(x, y) == grey;
            columns.push_back(all);
        }
        return columns;
    }
};

TEST_F(WindowTile, IsGreyWhereNothingIsRecorded) {
    // 25 s to 40 s over 150 columns: the gap from 30 s to 36.5 s is columns 50 to 114.
    const std::vector<bool> grey = greyColumns(25, 40, 150);
    // At 10 columns per second the recording resumes at (36.5 - 25) * 10 = 115, the first column
    // that must not be grey.
    for (int x = 0; x < 150; ++x)
        EXPECT_EQ(grey[size_t(x)], x >= 50 && x <= 114) << "column " << x;
    // From before the deployment: its first fifth grey.
    const std::vector<bool> early = greyColumns(-2, 8, 100);
    for (int x = 0; x < 100; ++x)
        EXPECT_EQ(early[size_t(x)], x < 20) << "column " << x;
    // A span wholly outside the recordings still succeeds as a tile, all grey; windowWav refuses
    // such a span in the next test.
    const std::vector<bool> none = greyColumns(-100, -50, 64);
    EXPECT_EQ(std::count(none.begin(), none.end(), true), 64);
}

TEST_F(WindowTile, RefusalsSayWhy) {
    haru::SpectrogramTileSettings settings;
    haru::LevelTile tile;
    std::string error;
    EXPECT_FALSE(
        haru::windowSpectrogramTile(*deployment, kT0 + 50, kT0 + 60, 1, settings, &tile, &error));
    EXPECT_NE(error.find("The span holds recordings of different kinds"), std::string::npos)
        << error;
    // The limit goes by the length of the span, not by what is recorded in it: a million seconds
    // at 1000 Hz is about 1e9 samples, though nearly all of it lies before the first recording.
    EXPECT_FALSE(
        haru::windowSpectrogramTile(*deployment, kT0 - 1e6, kT0 + 20, 1, settings, &tile, &error));
    EXPECT_NE(error.find("a spectrogram reads at most 67108864 samples"), std::string::npos)
        << error;
    EXPECT_FALSE(
        haru::windowSpectrogramTile(*deployment, kT0 + 0, kT0 + 10, 3, settings, &tile, &error));
    EXPECT_NE(error.find("There is no channel 3"), std::string::npos) << error;
    std::string wav;
    EXPECT_FALSE(haru::windowWav(*deployment, kT0, kT0 + 10, 1, 0.05, &wav, &error));
    // The whole text is compared, so a refusal has to replace the message that the earlier calls
    // left in the same string.
    EXPECT_EQ(error, "The speed 0.05 is not from 0.1 to 100.");
    EXPECT_FALSE(haru::windowWav(*deployment, kT0 - 100, kT0 - 50, 1, 1, &wav, &error));
    EXPECT_NE(error.find("No recorded sample lies in the span"), std::string::npos) << error;
    // About 100020 s at 1000 Hz is 1e8 frames, over the limit for even one channel.
    EXPECT_FALSE(haru::windowWav(*deployment, kT0 - 1e5, kT0 + 20, {}, 1, &wav, &error));
    EXPECT_NE(error.find("its audio holds at most 33554432 samples"), std::string::npos) << error;
}

} // namespace
