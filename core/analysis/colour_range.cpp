// Percentiles of the grid's levels, on a copy so that the grid keeps its order.
#include "analysis/colour_range.h"

#include "analysis/column_grid.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace haru {

namespace {

double percentile(std::vector<float>& values, double percent) {
    const auto index = std::size_t(std::floor(percent / 100 * double(values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(index), values.end());
    return values[index];
}

} // namespace

ColourRange colourRange(const SpectrogramSettings& settings, const std::vector<float>& levels) {
    if (settings.minDb && settings.maxDb) return {*settings.minDb, *settings.maxDb};
    std::vector<float> values;
    values.reserve(levels.size());
    std::copy_if(levels.begin(), levels.end(), std::back_inserter(values), hasLevel);
    if (values.empty()) { // nothing to take percentiles of: the settings' end, or a span below 0 dB
        const double top =
            settings.maxDb.value_or(settings.minDb ? *settings.minDb + kAutoSpanDb : 0);
        return {settings.minDb.value_or(top - kAutoSpanDb), top};
    }
    double top = settings.maxDb ? *settings.maxDb : percentile(values, kTopPercentile);
    double bottom = settings.minDb
                        ? *settings.minDb
                        : std::max(percentile(values, kBottomPercentile), top - kAutoSpanDb);
    if (top - bottom < kMinSpanDb) {
        // Move the automatic end; a quiet stretch keeps the dark end of the map.
        if (!settings.maxDb)
            top = bottom + kMinSpanDb;
        else
            bottom = top - kMinSpanDb;
    }
    return {bottom, top};
}

} // namespace haru
