// The picture's columns, coloured into an image of the plot alone and encoded as PNG.
#include "pictures/ltsa_tile.h"

#include "base/fail_with.h"
#include "pictures/colour_range.h"
#include "pictures/ltsa_picture.h"
#include "pictures/ltsa_plot.h"
#include "pictures/png_encoder.h"

#include <new>
#include <optional>

namespace haru {

bool drawLtsaTile(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
                  LtsaStore* store, int threads, bool storedOnly, LtsaTile* tile,
                  std::string* error) {
    // Running out of memory anywhere below becomes an ordinary failure with a text, so the
    // exception does not reach the caller.
    try {
        std::optional<LtsaColumns> columns;
        LtsaSummary summary;
        if (!streamLtsa(settings, runs, store, threads, storedOnly, nullptr, &columns, &summary,
                        error))
            return false;
        // Kept in the summary because the image is coloured over this very range.
        summary.range = colourRange(settings.look, columns->levels());
        const Surface image =
            ltsaPlotImage(*columns, summary.range, *findColormap(settings.look.colormap));
        if (!image) return failWith(error, "Not enough memory for a tile of this size.");
        // Emptied first, so that a tile used again cannot carry over its earlier bytes.
        tile->png.clear();
        if (!encodePng(image.get(), &tile->png, error, kTileCompression)) return false;
        // Moved in last: when an earlier step fails, tile->summary still holds what it held before
        // the call.
        tile->summary = std::move(summary);
        return true;
    } catch (const std::bad_alloc&) {
        return failWith(error, "Not enough memory for a tile of this size.");
    }
}

} // namespace haru
