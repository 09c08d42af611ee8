// Welch's power spectral density: the mean of the periodograms of Hann-windowed segments, one-sided
// and scaled as a density, as scipy.signal.welch(x, fs, window="hann", detrend=False,
// scaling="density") computes it: the periodic Hann window, scale 1 / (fs · Σ w²), the one-sided
// bins doubled except 0 Hz and, for an even segment length, the Nyquist bin. Samples are
// re-centred counts; the density is re full scale (x / 32768), in FS²/Hz. Transforms in single
// precision, sums in double.
#pragma once

#include "analysis/fft_plans.h"

#include <vector>

namespace haru {

class WelchSpectrum {
  public:
    // Segments of nfft samples taken at sampleRate. Throws std::bad_alloc.
    WelchSpectrum(int nfft, double sampleRate);

    int nfft() const { return fft_->size(); }
    int bins() const { return fft_->bins(); }
    int segments() const { return segments_; }

    // Adds the periodogram of nfft() samples.
    void add(const float* segment);
    // The mean density of the segments added since the last take (at least one) into bins()
    // values, and starts afresh.
    void take(double* psd);

  private:
    const RealFft* fft_;
    std::vector<double> window_;
    std::vector<double> binScale_; // density scale per bin, with the one-sided doubling
    FftwFloats in_, out_;
    std::vector<double> sum_; // |X|² per bin over the segments
    int segments_ = 0;
};

} // namespace haru
