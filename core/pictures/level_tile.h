// Tiles: the plot area of a picture of levels alone, without axes, title or colour bar, as PNG, for
// a page that draws its own axes around it (haru serve). One pixel a column and row, the top row
// the highest frequency; where there is no level (a gap, time outside the recordings) the gap
// grey of pictures/colormap.h.
#pragma once

#include "pictures/colour_range.h"
#include "pictures/picture_look.h"

#include <functional>
#include <string>

namespace haru {

struct LevelTile {
    std::string png; // the PNG file's bytes
    int width = 0, height = 0;
    ColourRange range{}; // the levels the colour map spans
    int gapColumns = 0;  // columns without a level anywhere
};

// Paints `levels` (width × height values, column after column, each column from the lowest row
// up; NaN where there is no level) in the look's colour map over `range` and encodes the PNG into
// *tile. False with a text in *error.
bool paintLevelTile(const PictureLook& look, const std::vector<float>& levels,
                    const ColourRange& range, LevelTile* tile, std::string* error);

} // namespace haru
