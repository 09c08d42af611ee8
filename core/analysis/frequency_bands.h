// Bands of frequency over a one-sided spectrum of 1-Hz bins (nfft = the sample rate), and how the
// bins share into them: each bin k covers k - 0.5 .. k + 0.5 Hz (within 0 and the Nyquist
// frequency) and gives a band the part of its width that lies inside the band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace haru {

// Centres and edges of a set of bands, in Hz.
struct FrequencyBands {
    std::vector<double> centre, lower, upper;
    std::size_t size() const { return centre.size(); }
    void add(double c, double lo, double hi) {
        centre.push_back(c);
        lower.push_back(lo);
        upper.push_back(hi);
    }
};

class BandWeights {
  public:
    BandWeights() = default;
    // Bands whose edges lie within 0 and sampleRate / 2, for bins of a whole-number rate.
    BandWeights(const FrequencyBands& bands, int sampleRate);

    int bins() const { return bins_; } // rate / 2 + 1 one-sided bins of 1 Hz
    std::size_t size() const { return weightStart_.empty() ? 0 : weightStart_.size() - 1; }

    // The power inside each band, the density integrated over the band (bins of 1 Hz).
    void integrate(const double* binPsd, double* bandPower) const;
    // The mean density over each band: its power divided by its width.
    void average(const double* binPsd, double* bandPsd) const;

  private:
    int bins_ = 0;
    // Band b takes bins firstBin_[b], firstBin_[b] + 1, ... with the weights
    // weights_[weightStart_[b] .. weightStart_[b + 1]): the Hz of each bin inside the band.
    std::vector<uint32_t> firstBin_, weightStart_;
    std::vector<double> weights_, width_;
};

} // namespace haru
