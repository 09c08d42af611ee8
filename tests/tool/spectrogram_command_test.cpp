// haru spectrogram run as a process: the picture of a tone that starts halfway, and the exit
// statuses of bad options and unreadable files.
#include "pictures/spectrogram.h"
#include "run_tool.h"
#include "support/fixtures.h"
#include "support/png_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using tooltest::haru;

constexpr double kToneRate = 8000, kTone = 1000;

// The sum of a pixel's red, green and blue values, 0..765.
int channelSum(uint32_t pixel) {
    return int((pixel >> 16 & 0xff) + (pixel >> 8 & 0xff) + (pixel & 0xff));
}

class SpectrogramCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two seconds at 8000 Hz, silent for the first and a 1 kHz tone for the second.
        fixtures::Bytes bytes = fixtures::birHeader("103 045:12:34:56:78", 1, 8000, 2);
        std::vector<uint16_t> samples;
        for (int i = 0; i < 2 * 8000; ++i)
            samples.push_back(static_cast<uint16_t>(
                32768 +
                (i < 8000 ? 0 : std::lround(16000 * std::sin(2 * M_PI * kTone * i / kToneRate)))));
        fixtures::appendBigEndian(bytes, samples);
        fixtures::writeFile(input, bytes);
    }
    fixtures::TempDir dir;
    const std::string input = dir.file("tone.dat");
    const std::string png = dir.file("tone.png");
};

TEST_F(SpectrogramCommand, ToneAppearsAtItsFrequencyOnlyWhereItSounds) {
    const auto run = haru({"spectrogram", "-q", "--fft", "256", "--width", "200", "--height", "128",
                           input, "-o", png});
    ASSERT_EQ(run.status, 0) << run.err;
    haru::SpectrogramSettings settings;
    settings.look.width = 200;
    settings.look.height = 128;
    const auto layout = haru::spectrogramLayout(settings.look);

    const fixtures::PngImage image(png);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.width(), layout.imageWidth);
    EXPECT_EQ(image.height(), layout.imageHeight);
    const auto brightness = [&](int x, int y) {
        return channelSum(image.pixel(layout.plotLeft + x, layout.plotTop + y));
    };
    // Rows run from half the rate at the top down to 0 Hz.
    const int toneRow =
        static_cast<int>(std::lround((1 - kTone / (kToneRate / 2)) * (layout.plotHeight - 1)));
    int brightest = 0;
    long best = -1;
    for (int y = 0; y < layout.plotHeight; ++y) {
        long sum = 0;
        for (int x = 0; x < layout.plotWidth; ++x)
            sum += brightness(x, y);
        if (sum > best) {
            best = sum;
            brightest = y;
        }
    }
    EXPECT_NEAR(brightest, toneRow, 2);
    // Silence, then the tone: the tone's row is dark left of the middle and bright right of it.
    long left = 0, right = 0;
    const int middle = layout.plotWidth / 2, margin = 4;
    for (int x = 0; x < middle - margin; ++x)
        left += brightness(x, brightest);
    for (int x = middle + margin; x < layout.plotWidth; ++x)
        right += brightness(x, brightest);
    EXPECT_GT(right, 3 * left);
}

// The stretch starts one second in, at the tone, however the start is written: the tone's row is
// bright from the left edge.
TEST_F(SpectrogramCommand, StartsAreOffsetsOrTimesInAnyForm) {
    const char* starts[] = {"+1",
                            "1",
                            "+1.0",
                            "2003-02-14T12:34:57.78Z",
                            "20030214T123457.78Z",
                            "2003-02-14 21:34:57.78+09:00",
                            "2003-02-14t07:34:57.78-0500"};
    haru::SpectrogramSettings settings;
    settings.look.width = 200;
    settings.look.height = 128;
    const auto layout = haru::spectrogramLayout(settings.look);
    const int toneRow =
        static_cast<int>(std::lround((1 - kTone / (kToneRate / 2)) * (layout.plotHeight - 1)));
    for (const char* start : starts) {
        const auto run = haru({"spectrogram", "-q", "-f", "--fft", "256", "--width", "200",
                               "--height", "128", "--start", start, input, "-o", png});
        ASSERT_EQ(run.status, 0) << start << ": " << run.err;
        const fixtures::PngImage image(png);
        ASSERT_TRUE(image.ok());
        long left = 0;
        for (int y = toneRow - 2; y <= toneRow + 2; ++y)
            for (int x = 2; x < 20; ++x)
                left = std::max<long>(
                    left, channelSum(image.pixel(layout.plotLeft + x, layout.plotTop + y)));
        EXPECT_GT(left, 500) << start; // bright yellow-green, not the dark of silence
    }
}

// 40 samples, less than the default transform of 1024 at 8000 Hz: a transform that fits, said so.
TEST_F(SpectrogramCommand, ShortStretchesGetATransformThatFitsThem) {
    const auto run =
        haru({"spectrogram", "-q", "--start", "+1.5", "--duration", "0.005", input, "-o", png});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("haru: " + input +
                           ": The stretch holds 40 samples, fewer than a transform of 1024; "
                           "transforms of 32 samples fit it and were used.\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fixtures::exists(png));
}

TEST_F(SpectrogramCommand, BadOptionsAndUnreadableFilesFailClearly) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--fft", "1000"}, 2, "not a power of two"},
        {{"--overlap", "1.5"}, 2, "overlap"},
        {{"--start", "soon"}, 2, "--start 'soon'"},
        {{"--channel", "0"}, 2, "--channel"},
        {{"--duration", "0"}, 2, "--duration"},
        {{"--start", "5"}, 1, "outside the recording"},
        {{"--start", "2003-02-14T12:34:00Z"}, 1, "outside the recording"},
        {{"--start", "+5"}, 1, "outside the recording"},
        // A time given as seconds since 1970 is no offset of decades.
        {{"--start", "1045226097.78"},
         1,
         "A bare number is an offset only inside the recording: write an offset as +S"},
        {{"--start", "+2003-02-14T12:34:57Z"}, 2, "--start '+2003-02-14T12:34:57Z'"},
        {{"--channel", "2"}, 1, "There is no channel 2"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"spectrogram", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {input, "-o", png});
        const auto run = haru(args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_FALSE(fixtures::exists(png)) << c.args[0];
    }
    EXPECT_EQ(haru({"spectrogram", input}).status, 2); // no -o
    const auto missing = haru({"spectrogram", dir.file("none.dat"), "-o", png});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
    EXPECT_FALSE(fixtures::exists(png));

    ASSERT_EQ(haru({"spectrogram", "-q", input, "-o", png}).status, 0);
    const auto again = haru({"spectrogram", "-q", input, "-o", png});
    EXPECT_EQ(again.status, 1) << "an existing picture is kept without -f";
    EXPECT_EQ(haru({"spectrogram", "-q", "-f", input, "-o", png}).status, 0);
}

} // namespace
