// Hann window, FFTW real-to-complex transform and power scaled to full scale.
#include "analysis/power_spectrum.h"

#include "analysis/fft_plans.h"
#include "analysis/spectrogram.h"

#include <cmath>
#include <fftw3.h>
#include <mutex>
#include <new>
#include <numbers>

namespace haru {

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
        const std::lock_guard lock(fftwPlannerMutex());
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
        const std::lock_guard lock(fftwPlannerMutex());
        fftwf_destroy_plan(plan_);
    }
    fftwf_free(in_);
    fftwf_free(out_);
}

void PowerSpectrum::compute(const float* frame, float* power) {
    for (int i = 0; i < fft_; ++i)
        in_[i] = frame[i] * window_[i];
    fftwf_execute(plan_);
    for (int k = 0; k < bins(); ++k) {
        const double re = out_[2 * k], im = out_[2 * k + 1];
        power[k] = float((re * re + im * im) * scale_);
    }
}

} // namespace haru
