// Power spectra of Hann-windowed frames, with FFTW's real-to-complex transform planned once.
#pragma once

#include <vector>

typedef struct fftwf_plan_s* fftwf_plan;

namespace haru {

class PowerSpectrum {
  public:
    // Throws std::bad_alloc when the transform's buffers cannot be had.
    explicit PowerSpectrum(int fft);
    ~PowerSpectrum();
    PowerSpectrum(const PowerSpectrum&) = delete;
    PowerSpectrum& operator=(const PowerSpectrum&) = delete;

    int bins() const { return fft_ / 2 + 1; }
    // Power of each bin of fft samples, re a full-scale sine (which reads 1 at its bin).
    void compute(const float* frame, float* power);

  private:
    int fft_;
    std::vector<float> window_;
    double scale_;
    float* in_ = nullptr;
    float* out_ = nullptr; // bins() complex values, interleaved
    fftwf_plan plan_ = nullptr;
};

} // namespace haru
