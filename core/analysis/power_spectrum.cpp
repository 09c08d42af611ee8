// Hann window, FFTW real-to-complex transform and power scaled to full scale.
#include "analysis/power_spectrum.h"

#include "recordings/sample_range.h"

#include <cmath>
#include <numbers>

namespace haru {

PowerSpectrum::PowerSpectrum(int fft)
    : fft_(&RealFft::ofSize(fft)), window_(std::size_t(fft)),
      in_(allocateFftwFloats(std::size_t(fft))),
      out_(allocateFftwFloats(2 * std::size_t(fft_->bins()))) {
    double windowSum = 0;
    for (int i = 0; i < fft; ++i) {
        window_[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / fft));
        windowSum += window_[i];
    }
    // A sine of amplitude A puts A * windowSum / 2 into its bin.
    const double fullScaleBin = kFullScale * windowSum / 2;
    scale_ = 1 / (fullScaleBin * fullScaleBin);
}

void PowerSpectrum::compute(const float* frame, float* power) {
    const int n = fft_->size();
    float* in = in_.get();
    for (int i = 0; i < n; ++i)
        in[i] = frame[i] * window_[i];
    fft_->execute(in, out_.get());
    const float* out = out_.get();
    for (int k = 0; k < bins(); ++k) {
        const double re = out[2 * k], im = out[2 * k + 1];
        power[k] = float((re * re + im * im) * scale_);
    }
}

} // namespace haru
