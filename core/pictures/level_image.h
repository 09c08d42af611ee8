// Levels as an image, for the plot areas of pictures and for tiles alike.
#pragma once

#include "pictures/colormap.h"
#include "pictures/colour_range.h"
#include "pictures/drawing.h"

#include <vector>

namespace haru {

// width × height levels (column after column, each from the lowest row up; NaN where there is
// none) as an image: the top row the highest, each level in the map's colour over the range as
// colourAt() picks it, no level in kGapColour. Null when cairo cannot have the image.
Surface levelImage(const std::vector<float>& levels, int width, int height,
                   const ColourRange& range, const Colormap& map);

} // namespace haru
