// Hybrid millidecade bands: 1-Hz bands at low frequencies, millidecade bands above them, and how
// the 1-Hz bins of a spectrum (nfft = the sample rate) share into them.
//
// The 1-Hz bands are centred at 0, 1, ..., 434 Hz (edges ±0.5 Hz, the 0 Hz band 0–0.5 Hz). Above
// them band k (k = 2638, 2639, ...) runs from 10^(k/1000) to 10^((k+1)/1000) Hz with its centre at
// 10^((k+0.5)/1000) Hz, the first of them the first whose width reaches 1 Hz (435.0 Hz at its
// centre). The bands tile the spectrum: the 434 Hz band ends where the first millidecade band
// begins, at 10^2.638 = 434.51 Hz. The last band is the one whose lower edge lies below the
// Nyquist frequency, its upper edge and (where it lies above) its centre clipped to it. Where the
// Nyquist frequency is below 434.5 Hz the bands are the 1-Hz bands up to it, the last clipped
// likewise.
#pragma once

#include "analysis/frequency_bands.h"

namespace haru {

inline constexpr int kLastLinearBandHz = 434;
inline constexpr int kFirstMillidecade = 2638;
inline constexpr double kMillidecadesPerDecade = 1000;

// The edge 10^(k/1000) Hz of millidecade bands.
double millidecadeEdge(double k);

class HmdBands {
  public:
    // The bands for a whole-number sample rate of at least 1 Hz.
    explicit HmdBands(int sampleRate);

    const FrequencyBands& bands() const { return bands_; }
    std::size_t size() const { return bands_.size(); }
    int bins() const { return weights_.bins(); } // rate / 2 + 1 one-sided bins of 1 Hz

    // Mean power spectral density over each band from a one-sided spectrum of bins() values.
    void average(const double* binPsd, double* bandPsd) const { weights_.average(binPsd, bandPsd); }

  private:
    FrequencyBands bands_;
    BandWeights weights_;
};

} // namespace haru
