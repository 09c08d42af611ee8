// Statistics of one-minute levels per band over a deployment: percentiles as numpy.percentile
// computes them by default (linear interpolation between the closest ranks), the level of the
// linear mean, and a histogram in 1-dB bins for the spectral probability density. Minutes without
// data (NaN) are left out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace haru {

// The percentiles of the tables and pictures, in this order.
inline constexpr std::array<double, 7> kLevelPercentiles = {1, 5, 10, 50, 90, 95, 99};
// Width of a histogram bin; bin i holds the levels in [i, i + 1) dB.
inline constexpr double kHistogramBinDb = 1;
// Levels held in memory at once while gathering bands (32 MiB of floats).
inline constexpr std::size_t kStatisticsValuesPerPass = std::size_t(1) << 23;

struct BandStatistics {
    uint64_t count = 0; // minutes with a level
    // NaN when count is 0.
    std::array<double, kLevelPercentiles.size()> percentile{};
    double mean = 0; // dB of the mean linear power
    // Counts of finite levels per bin from histogramFirst (in units of kHistogramBinDb) up.
    int histogramFirst = 0;
    std::vector<uint32_t> histogram;
};

// The q-th percentile (0..100) of sorted values, as numpy.percentile's "linear" method gives it.
double linearPercentile(const std::vector<double>& sorted, double q);

// The statistics of one band's levels (any order; NaN left out).
BandStatistics bandStatistics(const std::vector<float>& levels);

// Gathers the levels of bands [firstBand, firstBand + columns.size()): appends every minute's level
// of band firstBand + i to columns[i]. False with the reason in *error.
using BandColumnReader = std::function<bool(
    std::size_t firstBand, std::vector<std::vector<float>>& columns, std::string* error)>;

// The statistics of bandCount bands, gathered bandsPerPass bands at a time so that memory stays
// bounded however many minutes there are. Null with the reader's text in *error.
std::optional<std::vector<BandStatistics>> levelStatistics(std::size_t bandCount,
                                                           std::size_t bandsPerPass,
                                                           const BandColumnReader& read,
                                                           std::string* error);

// Bands per pass that keep about kStatisticsValuesPerPass levels in memory for this many minutes.
std::size_t bandsPerPass(std::size_t minutes);

} // namespace haru
