// Levels painted into an image surface and encoded as PNG.
#include "pictures/level_tile.h"

#include "base/fail_with.h"
#include "pictures/colormap.h"
#include "pictures/drawing.h"
#include "pictures/png_encoder.h"

#include <cmath>

namespace haru {

bool paintLevelTile(const PictureLook& look, const std::vector<float>& levels,
                    const ColourRange& range, LevelTile* tile, std::string* error) {
    const int width = look.width, height = look.height;
    if (levels.size() != std::size_t(width) * std::size_t(height))
        return failWith(error, "The levels do not fill the tile.");
    const Colormap* map = findColormap(look.colormap);
    if (!map) return failWith(error, "There is no colour map '" + look.colormap + "'.");
    const double span = range.maxDb - range.minDb;
    const auto at = [&](int x, int row) { return levels[std::size_t(x) * height + row]; };
    const Surface image = rasterOf(width, height, [&](int x, int y) {
        const float level = at(x, height - 1 - y);
        return std::isnan(level) ? kGapColour : colourAt(*map, (level - range.minDb) / span);
    });
    if (!image) return failWith(error, "Not enough memory for a tile of this size.");
    tile->png.clear();
    if (!encodePng(image.get(), &tile->png, error, kTileCompression)) return false;
    tile->width = width;
    tile->height = height;
    tile->range = range;
    tile->gapColumns = 0;
    for (int x = 0; x < width; ++x) {
        bool any = false;
        for (int row = 0; row < height && !any; ++row)
            any = !std::isnan(at(x, row));
        tile->gapColumns += !any;
    }
    return true;
}

} // namespace haru
