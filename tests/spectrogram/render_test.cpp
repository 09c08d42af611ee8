// Rendering spectrograms of generated tones and reading the PNG back with cairo.
#include "pictures/spectrogram.h"

#include "pictures/colormap.h"

#include "support/fixtures.h"
#include "support/png_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace hs = haru;

namespace {

// A sine of `frequency` Hz from frame toneStart on, silence before it.
struct Tone {
    double rate;
    uint64_t frames;
    double frequency;
    uint64_t toneStart = 0;
    double amplitude = 16000;
};

// A source of the tone that records how it is read.
struct ToneSource {
    explicit ToneSource(const Tone& tone) {
        source.sampleRate = tone.rate;
        source.startTime = 1045226096.78; // 2003-02-14 12:34:56.78 UTC
        source.frameCount = tone.frames;
        source.read = [this, tone](float* dst, std::size_t n, std::string*) {
            largestRead = std::max(largestRead, n);
            for (std::size_t i = 0; i < n; ++i, ++position)
                dst[i] =
                    position < tone.toneStart
                        ? 0.0f
                        : float(tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency *
                                                          double(position) / tone.rate));
            return true;
        };
    }
    hs::SpectrogramSource source;
    uint64_t position = 0; // samples delivered
    std::size_t largestRead = 0;
};

// A decoded PNG and its plot area.
class Picture {
  public:
    Picture(const std::string& path, const hs::SpectrogramLayout& layout)
        : image_(path), layout_(layout) {}
    bool ok() const { return image_.ok(); }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

    uint32_t pixel(int x, int y) const {
        return image_.pixel(layout_.plotLeft + x, layout_.plotTop + y);
    }
    // Luminance 0..1 of a pixel of the plot area; y = 0 is its top.
    double luminance(int x, int y) const {
        const uint32_t p = pixel(x, y);
        return (0.2126 * (p >> 16 & 0xff) + 0.7152 * (p >> 8 & 0xff) + 0.0722 * (p & 0xff)) / 255;
    }
    double meanLuminance(int y, int fromX, int toX) const {
        double sum = 0;
        for (int x = fromX; x < toX; ++x)
            sum += luminance(x, y);
        return sum / (toX - fromX);
    }
    // The plot row brightest over columns fromX..toX-1.
    int brightestRow(int fromX, int toX) const {
        int best = 0;
        for (int y = 1; y < layout_.plotHeight; ++y)
            if (meanLuminance(y, fromX, toX) > meanLuminance(best, fromX, toX)) best = y;
        return best;
    }

  private:
    fixtures::PngImage image_;
    hs::SpectrogramLayout layout_;
};

// The plot row holding a frequency: the top row holds half the sample rate.
int rowOf(double frequency, double rate, int height) {
    return std::min(height - 1, int(height * (1 - frequency / (rate / 2))));
}

TEST(SpectrogramRender, ToneShowsAsTheBrightestRowAtItsFrequency) {
    struct Case {
        const char* name;
        Tone tone;
        hs::SpectrogramSettings settings;
    };
    hs::SpectrogramSettings magmaWide;
    magmaWide.look.colormap = "magma";
    magmaWide.look.width = 1500;
    hs::SpectrogramSettings fewBins; // 129 bins over 600 rows
    fewBins.transform.fft = 256;
    fewBins.look.width = 300;
    fewBins.look.height = 600;
    const Case cases[] = {
        {"fewer transforms than columns", {8000, 40000, 1000}, {}},
        // 24 hours at 100 Hz: 270,000 transforms averaged into 1500 columns.
        {"far more transforms than columns", {100, 8'640'000, 20}, magmaWide},
        {"fewer bins than rows", {48000, 96000, 15000}, fewBins},
        {"stretch shorter than a transform", {8000, 500, 3000}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        ToneSource tone(c.tone);
        hs::SpectrogramSummary summary;
        std::string error;
        double lastProgress = -1;
        bool progressRose = true;
        ASSERT_TRUE(hs::renderSpectrogram(
            c.settings, tone.source, dir.file("tone.png"), &error,
            [&](double f) {
                progressRose = progressRose && f >= lastProgress;
                lastProgress = f;
            },
            &summary))
            << error;
        EXPECT_TRUE(progressRose);
        EXPECT_EQ(lastProgress, 1.0);
        // One pass in blocks, never past the stretch.
        EXPECT_LE(tone.position, c.tone.frames);
        EXPECT_LE(tone.largestRead, std::max<std::size_t>(c.tone.frames / 100, 1 << 16));

        Picture picture(dir.file("tone.png"), summary.layout);
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture.width(), summary.layout.imageWidth);
        EXPECT_EQ(picture.height(), summary.layout.imageHeight);
        EXPECT_EQ(summary.layout.plotWidth, c.settings.look.width);
        EXPECT_EQ(summary.layout.plotHeight, c.settings.look.height);
        EXPECT_GT(summary.layout.imageWidth, c.settings.look.width);
        const int rowsPerBin = std::max(1, c.settings.look.height / (summary.fft / 2));
        EXPECT_NEAR(picture.brightestRow(0, c.settings.look.width),
                    rowOf(c.tone.frequency, c.tone.rate, c.settings.look.height), rowsPerBin);
    }
}

TEST(SpectrogramRender, ToneStartingHalfwayShowsOnlyInTheRightHalf) {
    const Tone tone{8000, 160000, 1000, 80000};
    hs::SpectrogramSettings settings;
    fixtures::TempDir dir;
    ToneSource source(tone);
    hs::SpectrogramSummary summary;
    std::string error;
    ASSERT_TRUE(
        hs::renderSpectrogram(settings, source.source, dir.file("half.png"), &error, {}, &summary))
        << error;
    Picture picture(dir.file("half.png"), summary.layout);
    ASSERT_TRUE(picture.ok());
    const int width = settings.look.width, y = picture.brightestRow(width / 2, width);
    EXPECT_NEAR(y, rowOf(tone.frequency, tone.rate, settings.look.height), 1);
    int firstBright = -1;
    for (int x = 0; x < width && firstBright < 0; ++x)
        if (picture.luminance(x, y) > 0.5) firstBright = x;
    // Within half a transform of the middle.
    const double samplesPerColumn = double(tone.frames) / width;
    EXPECT_NEAR(firstBright, width / 2, summary.fft / 2 / samplesPerColumn + 1);
    EXPECT_LT(picture.meanLuminance(y, 0, width * 48 / 100), 0.15);
    EXPECT_GT(picture.meanLuminance(y, width * 52 / 100, width), 0.7);
}

TEST(SpectrogramRender, LevelsAreDecibelsReFullScaleAveragedOverEachColumn) {
    // A sine of half full scale (-6.02 dB) centred on bin 16 of 64 at 100 Hz; two hours give 22
    // transforms a column.
    const Tone tone{100, 720000, 25, 0, hs::kFullScale / 2};
    hs::SpectrogramSettings settings;
    settings.look.minDb = -40;
    settings.look.maxDb = 0;
    fixtures::TempDir dir;
    ToneSource source(tone);
    hs::SpectrogramSummary summary;
    std::string error;
    ASSERT_TRUE(
        hs::renderSpectrogram(settings, source.source, dir.file("level.png"), &error, {}, &summary))
        << error;
    EXPECT_EQ(summary.minDb, -40);
    EXPECT_EQ(summary.maxDb, 0);
    Picture picture(dir.file("level.png"), summary.layout);
    ASSERT_TRUE(picture.ok());
    const int y = rowOf(tone.frequency, tone.rate, settings.look.height);
    for (int x : {0, settings.look.width / 2, settings.look.width - 1})
        EXPECT_NEAR(fixtures::levelOf(picture.pixel(x, y), hs::kViridis), (40 - 6.02) / 40, 0.02)
            << x;
}

// A stretch shorter than the transform gets a transform that fits it, so that its level is the
// level of the same tone at any length; padding it with zeros would lower it by the padding's
// share (-72 dB for 40 samples in 4096).
TEST(SpectrogramRender, ShortStretchesShowTheSameLevelAsLongOnes) {
    struct Case {
        const char* name;
        uint64_t frames;
        int fft;     // asked for; 0: the default for the rate
        int usedFft; // what the stretch gets
        bool noted;  // a note says the transform was shrunk
    };
    const Case cases[] = {
        {"long", 80000, 0, 1024, false},
        {"40 samples", 40, 0, 32, true},
        {"40 samples, large fft asked", 40, 4096, 32, true},
        {"40 samples, fft 16", 40, 16, 16, false},
        {"exactly one transform", 1024, 0, 1024, false},
        {"two samples", 2, 0, 2, true},
    };
    // -12 dB re full scale, on a bin of every transform size here (1000 Hz at 8000 Hz).
    const double amplitude = hs::kFullScale / 4, expectedDb = 20 * std::log10(0.25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hs::SpectrogramSettings settings;
        settings.transform.fft = c.fft;
        settings.look.minDb = -40;
        settings.look.maxDb = 0;
        settings.look.height =
            640; // more rows than bins: every row shows one bin, none averages two
        fixtures::TempDir dir;
        ToneSource source({8000, c.frames, 1000, 0, amplitude});
        hs::SpectrogramSummary summary;
        std::string error;
        ASSERT_TRUE(hs::renderSpectrogram(settings, source.source, dir.file("short.png"), &error,
                                          {}, &summary))
            << error;
        EXPECT_EQ(summary.fft, c.usedFft);
        EXPECT_EQ(summary.notes.size(), c.noted ? 1u : 0u);
        if (c.frames < 4) continue; // two bins: no row holds 1000 Hz alone
        Picture picture(dir.file("short.png"), summary.layout);
        ASSERT_TRUE(picture.ok());
        // The row holding the tone's bin: the brightest next to the tone's frequency.
        const int y = rowOf(1000, 8000, settings.look.height);
        double level = 0;
        for (int row = y - 1; row <= y + 1; ++row)
            level = std::max(level, fixtures::levelOf(picture.pixel(settings.look.width / 2, row),
                                                      hs::kViridis));
        EXPECT_NEAR(level * 40 - 40, expectedDb, 1.0);
    }
}

TEST(SpectrogramRender, FailuresExplainThemselvesAndLeaveNoPicture) {
    struct Case {
        const char* name;
        void (*change)(hs::SpectrogramSettings&, hs::SpectrogramSource&, std::string& path);
        const char* expected;
    };
    const Case cases[] = {
        {"read fails",
         [](hs::SpectrogramSettings&, hs::SpectrogramSource& source, std::string&) {
             source.read = [](float*, std::size_t, std::string* error) {
                 *error = "Cannot read tone.bir at frame 4096: Input/output error";
                 return false;
             };
         },
         "Cannot read tone.bir at frame 4096: Input/output error"},
        {"bad settings",
         [](hs::SpectrogramSettings& settings, hs::SpectrogramSource&, std::string&) {
             settings.transform.fft = 100;
         },
         "The FFT size 100 is not a power of two"},
        {"empty stretch",
         [](hs::SpectrogramSettings&, hs::SpectrogramSource& source, std::string&) {
             source.frameCount = 0;
         },
         "The stretch holds no samples."},
        {"one sample",
         [](hs::SpectrogramSettings&, hs::SpectrogramSource& source, std::string&) {
             source.frameCount = 1;
         },
         "The stretch holds 1 sample; a spectrogram needs at least 2."},
        {"no picture format",
         [](hs::SpectrogramSettings&, hs::SpectrogramSource&, std::string& path) {
             path += ".jpg";
         },
         "write .png, .svg or .pdf"},
        {"output folder missing",
         [](hs::SpectrogramSettings&, hs::SpectrogramSource&, std::string& path) {
             path += ".d/tone.png";
         },
         "Cannot create "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        ToneSource tone({8000, 20000, 1000});
        hs::SpectrogramSettings settings;
        std::string path = dir.file("tone.png");
        c.change(settings, tone.source, path);
        std::string error;
        EXPECT_FALSE(hs::renderSpectrogram(settings, tone.source, path, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_FALSE(fixtures::exists(path));
        EXPECT_FALSE(fixtures::exists(dir.file("tone.png")));
    }
}

} // namespace
