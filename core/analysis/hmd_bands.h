// Hybrid millidecade bands: 1-Hz bands at low frequencies, millidecade bands above them, and how
// the 1-Hz bins of a spectrum (nfft = the sample rate) share into them.
//
// The 1-Hz bands are centred at 0, 1, ..., 434 Hz (edges ±0.5 Hz, the 0 Hz band 0–0.5 Hz). Above
// them band k (k = 2638, 2639, ...) runs from 10^(k/1000) to 10^((k+1)/1000) Hz with its centre at
// 10^((k+0.5)/1000) Hz; the last is the band whose lower edge lies below the Nyquist frequency,
// its upper edge clipped to it. Where the Nyquist frequency is below 434.5 Hz the bands are the
// 1-Hz bands up to it, the last one clipped likewise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace haru {

inline constexpr int kLastLinearBandHz = 434;
inline constexpr int kFirstMillidecade = 2638;
inline constexpr double kMillidecadesPerDecade = 1000;

// Centres and edges of a set of bands, in Hz.
struct FrequencyBands {
    std::vector<double> centre, lower, upper;
    std::size_t size() const { return centre.size(); }
};

class HmdBands {
  public:
    // The bands for a whole-number sample rate of at least 1 Hz.
    explicit HmdBands(int sampleRate);

    const FrequencyBands& bands() const { return bands_; }
    std::size_t size() const { return bands_.size(); }
    int bins() const { return bins_; } // rate / 2 + 1 one-sided bins of 1 Hz

    // Mean power spectral density over each band from a one-sided spectrum of bins() values: each
    // bin (k - 0.5 .. k + 0.5 Hz, within 0 and Nyquist) weighs by the part of its width inside the
    // band.
    void average(const double* binPsd, double* bandPsd) const;

  private:
    FrequencyBands bands_;
    int bins_;
    // Band b takes bins firstBin_[b], firstBin_[b] + 1, ... with the weights
    // weights_[weightStart_[b] .. weightStart_[b + 1]): a bin's overlap with the band divided by
    // the band's width.
    std::vector<uint32_t> firstBin_, weightStart_;
    std::vector<double> weights_;
};

} // namespace haru
