// Levels painted into an image surface and encoded as PNG.
#include "pictures/level_tile.h"

#include "base/fail_with.h"
#include "pictures/colormap.h"
#include "pictures/drawing.h"
#include "pictures/level_image.h"
#include "pictures/png_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace haru {

// Turns a grid of levels into a coloured image and that into PNG bytes, for a tile without axes.
// The grid's size and the map's name are checked before painting, because levelImage() indexes the
// levels by width and height without checking them. The size, range and gap count are filled in
// only once the encoding has succeeded.
bool paintLevelTile(const PictureLook& look, const std::vector<float>& levels,
                    const ColourRange& range, LevelTile* tile, std::string* error) {
    const int width = look.width, height = look.height;
    if (levels.size() != std::size_t(width) * std::size_t(height))
        return failWith(error, "The levels do not fill the tile.");
    const Colormap* map = findColormap(look.colormap);
    if (!map) return failWith(error, "There is no colour map '" + look.colormap + "'.");
    const auto at = [&](int x, int row) { return levels[std::size_t(x) * height + row]; };
    const Surface image = levelImage(levels, width, height, range, *map);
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
        // A column counts as a gap only if every row is NaN; one level anywhere is enough to end
        // its scan.
        tile->gapColumns += !any;
    }
    return true;
}

Surface levelImage(const std::vector<float>& levels, int width, int height,
                   const ColourRange& range, const Colormap& map) {
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // The map's pixels once, picked as colourAt() picks their colours.
    std::vector<uint32_t> pixels(map.size());
    // Converting the entries beforehand leaves only a table lookup for each pixel.
    for (std::size_t i = 0; i < map.size(); ++i)
        pixels[i] = rgbPixel(map[i]);
    const uint32_t gap = rgbPixel(kGapColour);
    const double top = double(map.size() - 1), span = range.maxDb - range.minDb;
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + std::ptrdiff_t(y) * stride);
        // Levels run from the lowest row up but image rows from the top down: with a height of
        // 100, image row 0 reads level 99 of its column.
        const std::size_t r = std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const float level = levels[std::size_t(x) * std::size_t(height) + r];
            // NaN has to be caught first, as it passes through the clamp and cannot become an
            // index. Over -60 to 30 dB, a level of -15 gives 0.5 × 255 = 127.5 and so entry 128.
            row[x] = std::isnan(level)
                         ? gap
                         : pixels[std::size_t(std::round(
                               std::clamp((level - range.minDb) / span, 0.0, 1.0) * top))];
        }
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}

} // namespace haru
