// Exact edges from powers of ten, nominal centres from the preferred numbers of a decade.
#include "analysis/decidecade_bands.h"

#include <array>
#include <cmath>

namespace haru {

namespace {

// The nominal centres of one decade's bands, from 1 to 8 (times a power of ten).
constexpr std::array<double, 10> kNominal = {1, 1.25, 1.6, 2, 2.5, 3.15, 4, 5, 6.3, 8};

double decidecadeEdge(double n) {
    return std::pow(10.0, n / kDecidecadesPerDecade);
}

} // namespace

double nominalDecidecadeCentre(int n) {
    const int decade = n >= 0 ? n / 10 : -((-n + 9) / 10);
    return kNominal[std::size_t(n - decade * 10)] * std::pow(10.0, decade);
}

FrequencyBands decidecadeBands(int sampleRate) {
    const double nyquist = sampleRate / 2.0;
    FrequencyBands bands;
    for (int n = kFirstDecidecade; decidecadeEdge(n + 0.5) <= nyquist; ++n)
        bands.add(nominalDecidecadeCentre(n), decidecadeEdge(n - 0.5), decidecadeEdge(n + 0.5));
    return bands;
}

} // namespace haru
