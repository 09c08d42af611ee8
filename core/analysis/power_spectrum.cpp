// Hann window, FFTW real-to-complex transform and power scaled to full scale.
#include "analysis/power_spectrum.h"

#include "analysis/spectrogram.h"
#include "analysis/spectrum_loops.h"

#include <cmath>
#include <fftw3.h>
#include <mutex>
#include <new>
#include <numbers>

namespace haru {

namespace {

// FFTW's planner is not safe to call from several threads at once.
std::mutex plannerMutex;

} // namespace

PowerSpectrum::PowerSpectrum(int fft) : fft_(fft), window_(fft) {
    double windowSum = 0;
    for (int i = 0; i < fft; ++i) {
        window_[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / fft));
        windowSum += window_[i];
    }
    // A sine of amplitude A puts A * windowSum / 2 into its bin.
    const double fullScaleBin = kFullScale * windowSum / 2;
    scale_ = 1 / (fullScaleBin * fullScaleBin);

    in_ = static_cast<float*>(fftwf_malloc(sizeof(float) * fft));
    out_ = static_cast<float*>(fftwf_malloc(sizeof(fftwf_complex) * bins()));
    if (in_ != nullptr && out_ != nullptr) {
        const std::lock_guard lock(plannerMutex);
        plan_ = fftwf_plan_dft_r2c_1d(fft, in_, reinterpret_cast<fftwf_complex*>(out_),
                                      FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    if (plan_ == nullptr) {
        fftwf_free(in_);
        fftwf_free(out_);
        throw std::bad_alloc();
    }
}

PowerSpectrum::~PowerSpectrum() {
    {
        const std::lock_guard lock(plannerMutex);
        fftwf_destroy_plan(plan_);
    }
    fftwf_free(in_);
    fftwf_free(out_);
}

void PowerSpectrum::compute(const float* frame, float* power) {
    applyWindow(frame, window_.data(), in_, fft_);
    fftwf_execute(plan_);
    powerOfBins(out_, scale_, power, bins());
}

} // namespace haru
