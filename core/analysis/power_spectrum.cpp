// Hann window, FFTW real-to-complex transform and power scaled to full scale.
#include "analysis/power_spectrum.h"

#include "analysis/spectrum_loops.h"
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
    float* in = in_.get();
    applyWindow(frame, window_.data(), in, fft_->size());
    fft_->execute(in, out_.get());
    powerOfBins(out_.get(), scale_, power, bins());
}

} // namespace haru
