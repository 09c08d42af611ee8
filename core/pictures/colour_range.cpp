// Percentiles of the grid's levels, on a copy so that the grid keeps its order.
#include "pictures/colour_range.h"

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

ColourRange colourRange(const PictureLook& look, const std::vector<float>& levels) {
    if (look.minDb && look.maxDb) return {*look.minDb, *look.maxDb};
    std::vector<float> values;
    values.reserve(levels.size());
    std::copy_if(levels.begin(), levels.end(), std::back_inserter(values), hasLevel);
    if (values.empty()) { // nothing to take percentiles of: the look's end, or a span below 0 dB
        const double top = look.maxDb.value_or(look.minDb ? *look.minDb + kAutoSpanDb : 0);
        return {look.minDb.value_or(top - kAutoSpanDb), top};
    }
    double top = look.maxDb ? *look.maxDb : percentile(values, kTopPercentile);
    double bottom = look.minDb ? *look.minDb
                               : std::max(percentile(values, kBottomPercentile), top - kAutoSpanDb);
    if (top - bottom < kMinSpanDb) {
        // Move the automatic end; a quiet stretch keeps the dark end of the map.
        if (!look.maxDb)
            top = bottom + kMinSpanDb;
        else
            bottom = top - kMinSpanDb;
    }
    return {bottom, top};
}

} // namespace haru
