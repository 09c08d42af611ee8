// Checking the settings, the transform size and step, and the picture's layout.
#include "analysis/spectrogram.h"
#include "base/fail_with.h"
#include "base/number_text.h"
#include "pictures/colormap.h"
#include "pictures/layout.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace haru {

// Stops at the first fault, so *error names one setting; it is left alone when all pass.
bool validateSettings(const SpectrogramSettings& s, std::string* error) {
    // Zero passes, as it asks for the default size. The range comes before the power of two test,
    // so a negative size never reaches the cast.
    if (s.fft != 0 && (s.fft < kMinFft || s.fft > kMaxFft || !std::has_single_bit(unsigned(s.fft))))
        return failWith(error, "The FFT size " + std::to_string(s.fft) +
                                   " is not a power of two from " + std::to_string(kMinFft) +
                                   " to " + std::to_string(kMaxFft) + ".");
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(s.overlap >= 0 && s.overlap <= kMaxOverlap))
        return failWith(error, "The overlap " + numberText(s.overlap) + " is not from 0 to " +
                                   numberText(kMaxOverlap) + ".");
    if (s.width < kMinPlotSize || s.width > kMaxPlotWidth)
        return failWith(error, "The width " + std::to_string(s.width) + " is not from " +
                                   std::to_string(kMinPlotSize) + " to " +
                                   std::to_string(kMaxPlotWidth) + " pixels.");
    if (s.height < kMinPlotSize || s.height > kMaxPlotHeight)
        return failWith(error, "The height " + std::to_string(s.height) + " is not from " +
                                   std::to_string(kMinPlotSize) + " to " +
                                   std::to_string(kMaxPlotHeight) + " pixels.");
    // Each level is optional and checked only when given; infinities are refused along with NaN.
    for (const auto& [name, value] : {std::pair{"minimum", s.minDb}, std::pair{"maximum", s.maxDb}})
        if (value && !std::isfinite(*value))
            return failWith(error, std::string("The ") + name + " dB level is not a number.");
    // Equal levels are refused; with only one given there is nothing to compare.
    if (s.minDb && s.maxDb && !(*s.minDb < *s.maxDb))
        return failWith(error, "The minimum dB level " + numberText(*s.minDb) +
                                   " is not below the maximum " + numberText(*s.maxDb) + ".");
    if (!findColormap(s.colormap))
        return failWith(error,
                        "Unknown colour map '" + s.colormap + "'; choose " + colormapNames() + ".");
    return true;
}

// 48000 Hz gives a target of 4800, which is 704 above 4096 and 3392 below 8192, so 4096. A tie
// goes up: 960 Hz gives 96, midway between 64 and 128, so 128. Clamping the target first keeps the
// logarithm from going negative and the shift small.
int defaultFftSize(double sampleRate) {
    const double target = std::clamp(sampleRate / 10, 1.0, 2.0 * kMaxDefaultFft);
    const int below = 1 << int(std::floor(std::log2(target)));
    const int nearest = target - below < 2.0 * below - target ? below : 2 * below;
    return std::clamp(nearest, kMinDefaultFft, kMaxDefaultFft);
}

int fftSizeFor(const SpectrogramSettings& settings, double sampleRate) {
    return settings.fft != 0 ? settings.fft : defaultFftSize(sampleRate);
}

// 1000 frames with a transform of 4096 give 512. For 0 or 1 frames the result is still
// kMinFittedFft, more than the stretch holds.
int fittedFftSize(int fft, uint64_t frameCount) {
    if (frameCount >= uint64_t(fft)) return fft;
    return std::max(kMinFittedFft, int(std::bit_floor(frameCount)));
}

// 4096 at an overlap of 0.95 gives 204.8, so 205. A transform of 2 at 0.95 would round to 0, a
// step that never advances, hence the minimum of 1.
int hopSize(int fft, double overlap) {
    return std::max(1, int(std::lround(fft * (1 - overlap))));
}

// The width and height set are those of the plot alone; the margins are added outside it, so the
// image is larger.
SpectrogramLayout spectrogramLayout(const SpectrogramSettings& settings) {
    SpectrogramLayout layout;
    layout.plotLeft = kMarginLeft;
    layout.plotTop = kMarginTop;
    layout.plotWidth = settings.width;
    layout.plotHeight = settings.height;
    layout.imageWidth = kMarginLeft + settings.width + kMarginRight;
    layout.imageHeight = kMarginTop + settings.height + kMarginBottom;
    return layout;
}

} // namespace haru
