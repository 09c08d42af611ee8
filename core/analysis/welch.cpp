// The window, the per-bin scale and the sums of squared magnitudes.
#include "analysis/welch.h"

#include "analysis/spectrogram.h"
#include "analysis/spectrum_loops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace haru {

WelchSpectrum::WelchSpectrum(int nfft, double sampleRate)
    : fft_(&RealFft::ofSize(nfft)), window_(std::size_t(nfft)), binScale_(std::size_t(bins())),
      in_(allocateFftwFloats(std::size_t(nfft))), out_(allocateFftwFloats(2 * std::size_t(bins()))),
      sum_(std::size_t(bins()), 0.0) {
    double squares = 0;
    // Dividing by i / nfft, not nfft - 1, makes the window periodic: nfft = 4 gives 0, 0.5, 1,
    // 0.5, whose squares sum to 1.5.
    for (int i = 0; i < nfft; ++i) {
        // A window of one sample is 1, as scipy's is.
        window_[i] = nfft == 1 ? 1 : 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / nfft);
        squares += window_[i] * window_[i];
    }
    // Samples arrive as counts, so their squared magnitudes need kFullScale divided out twice.
    const double scale = 1 / (sampleRate * squares * kFullScale * kFullScale);
    std::fill(binScale_.begin(), binScale_.end(), 2 * scale);
    binScale_.front() = scale;
    // Only an even length ends on the Nyquist bin; an odd length's last bin keeps its doubling.
    if (nfft % 2 == 0) binScale_.back() = scale;
}

// Each call overwrites in_ and out_, so one object cannot serve two threads at once.
void WelchSpectrum::add(const float* segment) {
    applyWindowInDouble(segment, window_.data(), in_.get(), nfft());
    fft_->execute(in_.get(), out_.get());
    addPowerOfBins(out_.get(), sum_.data(), bins());
    ++segments_;
}

// With no segment added, this would divide zero by zero.
void WelchSpectrum::take(double* psd) {
    scaledMeans(sum_.data(), binScale_.data(), segments_, psd, bins());
    std::fill(sum_.begin(), sum_.end(), 0.0);
    segments_ = 0;
}

} // namespace haru
