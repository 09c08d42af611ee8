// Band edges from the definition; the bins' shares from analysis/frequency_bands.h.
#include "analysis/hmd_bands.h"

#include <algorithm>
#include <cmath>

namespace haru {

namespace {

// Half the width of a 1-Hz band.
constexpr double kHalf = 0.5;

FrequencyBands hmdBands(int sampleRate) {
    const double nyquist = sampleRate / 2.0;
    FrequencyBands bands;
    const int lastLinear = std::min(kLastLinearBandHz, int(std::floor(nyquist)));
    for (int c = 0; c <= lastLinear; ++c) {
        // The last linear band is stretched from 434.5 to about 434.51 Hz to meet the first
        // millidecade band without a hole.
        const double upper =
            c == kLastLinearBandHz ? millidecadeEdge(kFirstMillidecade) : c + kHalf;
        bands.add(c, std::max(0.0, c - kHalf), std::min(upper, nyquist));
    }
    // The strict comparison leaves out a band starting exactly at the Nyquist frequency, whose
    // clipped width would be zero and would spoil the division in average().
    for (int k = kFirstMillidecade; millidecadeEdge(k) < nyquist; ++k)
        bands.add(std::min(millidecadeEdge(k + kHalf), nyquist), millidecadeEdge(k),
                  std::min(millidecadeEdge(k + 1), nyquist));
    return bands;
}

} // namespace

double millidecadeEdge(double k) {
    return std::pow(10.0, k / kMillidecadesPerDecade);
}

// weights_ is computed from bands_, so bands_ has to stay declared first in the class.
HmdBands::HmdBands(int sampleRate) : bands_(hmdBands(sampleRate)), weights_(bands_, sampleRate) {}

} // namespace haru
