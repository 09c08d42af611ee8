// Drawing the picture with cairo: the levels in colour, the time axis in UTC, the frequency axis,
// the colour bar and the title.
#pragma once

#include "analysis/colour_range.h"
#include "analysis/column_grid.h"
#include "analysis/spectrogram.h"
#include "pictures/colormap.h"
#include "pictures/drawing.h"

#include <cairo.h>
#include <string>

namespace haru {

// The whole picture, spectrogramLayout(settings) in size; null with the reason in *error.
Surface drawPicture(const SpectrogramSettings& settings, const SpectrogramSource& source,
                    const ColumnGrid& grid, const ColourRange& range, const Colormap& map,
                    std::string* error);

} // namespace haru
