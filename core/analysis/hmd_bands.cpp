// Band edges from the definition, then each band's share of every bin it overlaps.
#include "analysis/hmd_bands.h"

#include <algorithm>
#include <cmath>

namespace haru {

namespace {

// Half the width of a 1-Hz band or bin.
constexpr double kHalf = 0.5;

double millidecadeEdge(double k) {
    return std::pow(10.0, k / kMillidecadesPerDecade);
}

} // namespace

HmdBands::HmdBands(int sampleRate) : bins_(sampleRate / 2 + 1) {
    const double nyquist = sampleRate / 2.0;
    const auto add = [this](double centre, double lower, double upper) {
        bands_.centre.push_back(centre);
        bands_.lower.push_back(lower);
        bands_.upper.push_back(upper);
    };
    const int lastLinear = std::min(kLastLinearBandHz, int(std::floor(nyquist)));
    for (int c = 0; c <= lastLinear; ++c)
        add(c, std::max(0.0, c - kHalf), std::min(c + kHalf, nyquist));
    for (int k = kFirstMillidecade; millidecadeEdge(k) < nyquist; ++k)
        add(millidecadeEdge(k + kHalf), millidecadeEdge(k),
            std::min(millidecadeEdge(k + 1), nyquist));

    for (std::size_t b = 0; b < size(); ++b) {
        const double lo = bands_.lower[b], hi = bands_.upper[b];
        firstBin_.push_back(uint32_t(std::max(0.0, std::floor(lo + kHalf))));
        weightStart_.push_back(uint32_t(weights_.size()));
        for (int k = int(firstBin_.back()); k < bins_ && k - kHalf < hi; ++k) {
            const double binLo = std::max(0.0, k - kHalf), binHi = std::min(k + kHalf, nyquist);
            const double overlap = std::min(hi, binHi) - std::max(lo, binLo);
            weights_.push_back(std::max(0.0, overlap) / (hi - lo));
        }
    }
    weightStart_.push_back(uint32_t(weights_.size()));
}

void HmdBands::average(const double* binPsd, double* bandPsd) const {
    for (std::size_t b = 0; b < size(); ++b) {
        const double* psd = binPsd + firstBin_[b];
        double sum = 0;
        for (uint32_t i = weightStart_[b]; i < weightStart_[b + 1]; ++i)
            sum += weights_[i] * *psd++;
        bandPsd[b] = sum;
    }
}

} // namespace haru
