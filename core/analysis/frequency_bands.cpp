// Each band's share of every bin it overlaps, then sums of bins by those shares.
#include "analysis/frequency_bands.h"

#include <algorithm>
#include <cmath>

namespace haru {

namespace {

// Half the width of a 1-Hz bin.
constexpr double kHalfBin = 0.5;

} // namespace

// The weights of all bands lie end to end in one array. A band from 11.2 to 14.1 Hz starts at bin
// 11 and gets weights 0.3, 1, 1 and 0.6, which add up to its width of 2.9 Hz.
BandWeights::BandWeights(const FrequencyBands& bands, int sampleRate) : bins_(sampleRate / 2 + 1) {
    const double nyquist = sampleRate / 2.0;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const double lo = bands.lower[b], hi = bands.upper[b];
        firstBin_.push_back(uint32_t(std::max(0.0, std::floor(lo + kHalfBin))));
        weightStart_.push_back(uint32_t(weights_.size()));
        width_.push_back(hi - lo);
        for (int k = int(firstBin_.back()); k < bins_ && k - kHalfBin < hi; ++k) {
            // Bin 0 is cut to 0 to 0.5 Hz, and at even rates the last bin is halved likewise.
            const double binLo = std::max(0.0, k - kHalfBin);
            const double binHi = std::min(k + kHalfBin, nyquist);
            weights_.push_back(std::max(0.0, std::min(hi, binHi) - std::max(lo, binLo)));
        }
    }
    // The closing entry gives the last band its end, and size() counts on it.
    weightStart_.push_back(uint32_t(weights_.size()));
}

void BandWeights::integrate(const double* binPsd, double* bandPower) const {
    for (std::size_t b = 0; b < size(); ++b) {
        const double* psd = binPsd + firstBin_[b];
        double sum = 0;
        for (uint32_t i = weightStart_[b]; i < weightStart_[b + 1]; ++i)
            sum += weights_[i] * *psd++;
        bandPower[b] = sum;
    }
}

// bandPsd first holds the band powers, then is divided in place, so no band may have zero width.
void BandWeights::average(const double* binPsd, double* bandPsd) const {
    integrate(binPsd, bandPsd);
    for (std::size_t b = 0; b < size(); ++b)
        bandPsd[b] /= width_[b];
}

} // namespace haru
