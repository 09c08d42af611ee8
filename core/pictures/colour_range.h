// The range of levels the colour map spans: the look's ends, or ends taken from the levels'
// percentiles.
#pragma once

#include "pictures/picture_look.h"

#include <vector>

namespace haru {

// Automatic ends: the top at the 99.9th percentile of the levels, the bottom at the 5th
// percentile but no more than kAutoSpanDb below the top; at least kMinSpanDb apart. Columns
// without a level (nothing recorded) are left out; without any levels, 0 dB and kAutoSpanDb below.
inline constexpr double kTopPercentile = 99.9;
inline constexpr double kBottomPercentile = 5;
inline constexpr double kAutoSpanDb = 90;
inline constexpr double kMinSpanDb = 20;

struct ColourRange {
    double minDb, maxDb;
};

ColourRange colourRange(const PictureLook& look, const std::vector<float>& levels);

} // namespace haru
