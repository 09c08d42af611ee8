// Checking the transform, its size and its step.
#include "analysis/spectrogram.h"
#include "base/fail_with.h"
#include "base/number_text.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace haru {

// Size 0 passes the first check because fftSizeFor reads it as "choose from the sample rate".
bool validateTransform(const SpectrogramTransform& t, std::string* error) {
    if (t.fft != 0 && (t.fft < kMinFft || t.fft > kMaxFft || !std::has_single_bit(unsigned(t.fft))))
        return failWith(error, "The FFT size " + std::to_string(t.fft) +
                                   " is not a power of two from " + std::to_string(kMinFft) +
                                   " to " + std::to_string(kMaxFft) + ".");
    // Asked as "not within range" so that NaN, which fails both comparisons, is refused too.
    if (!(t.overlap >= 0 && t.overlap <= kMaxOverlap))
        return failWith(error, "The overlap " + numberText(t.overlap) + " is not from 0 to " +
                                   numberText(kMaxOverlap) + ".");
    return true;
}

int defaultFftSize(double sampleRate) {
    // The lower limit of 1 keeps log2 from going negative, which would make the shift below
    // invalid.
    const double target = std::clamp(sampleRate / 10, 1.0, 2.0 * kMaxDefaultFft);
    const int below = 1 << int(std::floor(std::log2(target)));
    // At 2000 Hz the target is 200, between 128 and 256; 72 away from one and 56 from the other,
    // it gives 256. A tie goes up.
    const int nearest = target - below < 2.0 * below - target ? below : 2 * below;
    return std::clamp(nearest, kMinDefaultFft, kMaxDefaultFft);
}

int fftSizeFor(const SpectrogramTransform& transform, double sampleRate) {
    return transform.fft != 0 ? transform.fft : defaultFftSize(sampleRate);
}

int fittedFftSize(int fft, uint64_t frameCount) {
    if (frameCount >= uint64_t(fft)) return fft;
    // 1000 frames give 512; bit_floor(0) is 0, so an empty recording gets kMinFittedFft.
    return std::max(kMinFittedFft, int(std::bit_floor(frameCount)));
}

int hopSize(int fft, double overlap) {
    // An overlap near 1 could round the step to 0, which would never advance.
    return std::max(1, int(std::lround(fft * (1 - overlap))));
}

} // namespace haru
