// Power spectra of Hann-windowed frames, on the process's shared FFTW plan of their size.
#pragma once

#include "analysis/fft_plans.h"

#include <vector>

namespace haru {

class PowerSpectrum {
  public:
    // Throws std::bad_alloc when the transform's plan or buffers cannot be had.
    explicit PowerSpectrum(int fft);

    int bins() const { return fft_->bins(); }
    // Power of each bin of fft samples, re a full-scale sine (which reads 1 at its bin).
    void compute(const float* frame, float* power);

  private:
    const RealFft* fft_;
    std::vector<float> window_;
    double scale_;
    FftwFloats in_, out_; // out_: bins() complex values, interleaved
};

} // namespace haru
