// The LTSA's plot area as an image, for the picture and for tiles alike.
#pragma once

#include "analysis/ltsa/columns.h"
#include "pictures/colormap.h"
#include "pictures/colour_range.h"
#include "pictures/drawing.h"

namespace haru {

// The plot alone: a pixel a column and row, the highest frequency on top, the levels in the map's
// colours over the range and columns without a level in kGapColour. Null when cairo cannot have
// the image.
Surface ltsaPlotImage(const LtsaColumns& columns, const ColourRange& range, const Colormap& map);

} // namespace haru
