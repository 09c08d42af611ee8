// Drawing the picture with cairo: the levels in colour, the time axis in UTC, the frequency axis,
// the colour bar and the title.
#pragma once

#include "analysis/column_grid.h"
#include "pictures/colormap.h"
#include "pictures/colour_range.h"
#include "pictures/spectrogram.h"

#include <cairo.h>
#include <string>

namespace haru {

// Paints the whole picture, spectrogramLayout(settings.look) in size, on cr: the levels and the
// colour bar as images (drawn without smoothing, so that vector formats keep every pixel sharp),
// frames, ticks and text as vectors. False when cairo could not have the image of the levels.
bool drawPicture(cairo_t* cr, const SpectrogramSettings& settings, const SpectrogramSource& source,
                 const ColumnGrid& grid, const ColourRange& range, const Colormap& map);

} // namespace haru
