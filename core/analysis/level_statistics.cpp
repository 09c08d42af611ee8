// Sorting each band's levels once serves the percentiles, the mean and the histogram.
#include "analysis/level_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace haru {

// Reduces each band's levels to a count, percentiles, a mean and a histogram. levelStatistics
// walks the bands in passes, lets the reader fill fresh columns for each pass and hands every
// column to bandStatistics, which sorts a NaN-free copy in double. linearPercentile relies on that
// order and on at least one value, since size() - 1 would wrap on an empty vector. bandsPerPass
// turns a number of minutes into a pass width for levelStatistics.
double linearPercentile(const std::vector<double>& sorted, double q) {
    const double index = double(sorted.size() - 1) * (q / 100);
    const double below = std::floor(index);
    const auto i = std::size_t(below);
    // Four values and q = 50 give index 1.5, halfway between sorted[1] and sorted[2]; at q = 100
    // the limit keeps next on the last value.
    const std::size_t next = std::min(i + 1, sorted.size() - 1);
    const double t = index - below, a = sorted[i], b = sorted[next];
    // numpy's interpolation, which is exact at both ends.
    const double difference = b - a;
    return t >= 0.5 ? b - difference * (1 - t) : a + difference * t;
}

BandStatistics bandStatistics(const std::vector<float>& levels) {
    BandStatistics s;
    std::vector<double> sorted;
    sorted.reserve(levels.size());
    // NaN has to go before the sort, because it breaks the strict ordering std::sort requires.
    for (const float level : levels)
        if (!std::isnan(level)) sorted.push_back(level);
    std::sort(sorted.begin(), sorted.end());
    s.count = sorted.size();
    if (sorted.empty()) {
        s.percentile.fill(std::numeric_limits<double>::quiet_NaN());
        s.mean = std::numeric_limits<double>::quiet_NaN();
        return s;
    }
    for (std::size_t p = 0; p < kLevelPercentiles.size(); ++p)
        s.percentile[p] = linearPercentile(sorted, kLevelPercentiles[p]);
    double power = 0;
    // Levels are averaged as powers: 10 and 20 dB give (10 + 100) / 2 = 55, about 17.4 dB.
    for (const double level : sorted)
        power += std::pow(10.0, level / 10);
    s.mean = 10 * std::log10(power / double(sorted.size()));

    const auto finite = [](double v) { return std::isfinite(v); };
    // Infinite levels sort to the two ends, so the finite ones form one unbroken range; the
    // infinite ones still count in s.count and the mean.
    const auto first = std::find_if(sorted.begin(), sorted.end(), finite);
    const auto last = std::find_if(sorted.rbegin(), sorted.rend(), finite);
    if (first != sorted.end()) {
        const auto bin = [](double level) { return int(std::floor(level / kHistogramBinDb)); };
        s.histogramFirst = bin(*first);
        // Levels -0.5 and 2.3 fall in bins -1 and 2, so four counters are made, empty bins between
        // included.
        s.histogram.assign(std::size_t(bin(*last) - s.histogramFirst + 1), 0);
        for (auto it = first; it != last.base(); ++it)
            ++s.histogram[std::size_t(bin(*it) - s.histogramFirst)];
    }
    return s;
}

std::size_t bandsPerPass(std::size_t minutes) {
    // The inner limit avoids a division by zero, the outer one grants a band even when its minutes
    // exceed the budget.
    return std::max<std::size_t>(1, kStatisticsValuesPerPass / std::max<std::size_t>(1, minutes));
}

std::optional<std::vector<BandStatistics>> levelStatistics(std::size_t bandCount,
                                                           std::size_t perPass,
                                                           const BandColumnReader& read,
                                                           std::string* error) {
    std::vector<BandStatistics> all;
    all.reserve(bandCount);
    // A step of 0 would keep the loop below from ever advancing.
    perPass = std::max<std::size_t>(1, perPass);
    for (std::size_t first = 0; first < bandCount; first += perPass) {
        std::vector<std::vector<float>> columns(std::min(perPass, bandCount - first));
        if (!read(first, columns, error)) return std::nullopt;
        for (const std::vector<float>& column : columns)
            all.push_back(bandStatistics(column));
    }
    return all;
}

} // namespace haru
