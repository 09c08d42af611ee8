// Drawing the picture with cairo: the levels in colour, the time axis in UTC, the frequency axis,
// the colour bar and the title.
#pragma once

#include "analysis/colour_range.h"
#include "analysis/column_grid.h"
#include "analysis/spectrogram.h"
#include "pictures/colormap.h"

#include <cairo.h>
#include <memory>
#include <string>

namespace haru {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The whole picture, spectrogramLayout(settings) in size; null with the reason in *error.
Surface drawPicture(const SpectrogramSettings& settings, const SpectrogramSource& source,
                    const ColumnGrid& grid, const ColourRange& range, const Colormap& map,
                    std::string* error);

} // namespace haru
