// Checking spectrogram settings and the default transform size.
#include "pictures/spectrogram.h"

#include <cmath>
#include <gtest/gtest.h>

namespace hs = haru;

namespace {

// Checks which settings are accepted, what the refusals say, and how transform size and hop follow
// from the sample rate and the overlap. In the table of the first test each case carries a small
// function that alters default settings, and a piece of the message to expect. The second test
// calls the size functions directly, without a source or a picture.
TEST(SpectrogramSettings, RefusesValuesOutsideTheirRangeWithTextsNamingThem) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(hs::SpectrogramSettings&);
        const char* expected; // empty: accepted
    };
    const Case cases[] = {
        {"defaults", [](hs::SpectrogramSettings&) {}, ""},
        {"smallest fft", [](hs::SpectrogramSettings& s) { s.transform.fft = 16; }, ""},
        {"largest fft", [](hs::SpectrogramSettings& s) { s.transform.fft = 65536; }, ""},
        {"overlap ends", [](hs::SpectrogramSettings& s) { s.transform.overlap = 0.95; }, ""},
        {"smallest plot",
         [](hs::SpectrogramSettings& s) {
             s.look.width = 64;
             s.look.height = 64;
         },
         ""},
        {"fft not a power of two", [](hs::SpectrogramSettings& s) { s.transform.fft = 1000; },
         "The FFT size 1000 is not a power of two from 16 to 65536."},
        {"fft too small", [](hs::SpectrogramSettings& s) { s.transform.fft = 8; }, "FFT size 8"},
        {"fft too large", [](hs::SpectrogramSettings& s) { s.transform.fft = 131072; },
         "FFT size 131072"},
        {"negative overlap", [](hs::SpectrogramSettings& s) { s.transform.overlap = -0.1; },
         "The overlap -0.1 is not from 0 to 0.95."},
        {"overlap too large", [](hs::SpectrogramSettings& s) { s.transform.overlap = 0.96; },
         "The overlap 0.96"},
        {"overlap not a number",
         [](hs::SpectrogramSettings& s) { s.transform.overlap = std::nan(""); }, "The overlap nan"},
        {"narrow", [](hs::SpectrogramSettings& s) { s.look.width = 10; },
         "The width 10 is not from 64 to 8192 pixels."},
        {"tall", [](hs::SpectrogramSettings& s) { s.look.height = 5000; },
         "The height 5000 is not from 64 to 4096 pixels."},
        {"range upside down",
         [](hs::SpectrogramSettings& s) {
             // Both ends are set, so the refusal does not depend on the default levels.
             s.look.minDb = -10;
             s.look.maxDb = -20;
         },
         "The minimum dB level -10 is not below the maximum -20."},
        {"level not a number", [](hs::SpectrogramSettings& s) { s.look.maxDb = INFINITY; },
         "The maximum dB level is not a number."},
        {"unknown colour map", [](hs::SpectrogramSettings& s) { s.look.colormap = "jet"; },
         "Unknown colour map 'jet'; choose viridis or magma."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each case, so a change cannot carry over into the next one.
        hs::SpectrogramSettings settings;
        c.change(settings);
        std::string error;
        const bool valid = hs::validateSettings(settings, &error);
        EXPECT_EQ(valid, std::string(c.expected).empty());
        // The text is looked up only after a refusal; an accepted case has none to compare.
        if (!valid) {
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        }
    }
}

TEST(SpectrogramSettings, DefaultFftSuitsTheSampleRate) {
    // Longer transforms go with higher rates, though not in proportion: 128 samples at 1000 Hz and
    // 1024 at 8000 Hz both last 0.128 s, 8192 at 192000 Hz about 0.043 s.
    const std::pair<double, int> cases[] = {{100, 64},     {1000, 128},   {8000, 1024},
                                            {44100, 4096}, {48000, 4096}, {192000, 8192}};
    for (const auto& [rate, fft] : cases)
        EXPECT_EQ(hs::defaultFftSize(rate), fft) << rate;
    hs::SpectrogramSettings settings;
    settings.transform.fft = 256;
    // A size that was asked for wins over the default, which would be 4096 at this rate.
    EXPECT_EQ(hs::fftSizeFor(settings.transform, 48000), 256);
    // 5% of 256 is 12.8, which gives 13.
    EXPECT_EQ(hs::hopSize(256, 0.95), 13);
    // 5% of 16 is 0.8. The hop must come out as at least 1, since with 0 the transforms would
    // never move forward.
    EXPECT_EQ(hs::hopSize(16, 0.95), 1);
}

} // namespace
