// The tile's transform size and step, its frequency axis, the one pass and the painting.
#include "pictures/spectrogram_tile.h"

#include "analysis/analysis.h"
#include "analysis/column_grid.h"
#include "analysis/ltsa/frequency_rows.h"
#include "base/fail_with.h"

#include <algorithm>
#include <new>

namespace haru {

// The checks run in order and stop at the first that fails, so *error holds the text of that one
// alone.
bool validateSpectrogramTile(const SpectrogramTileSettings& s, std::string* error) {
    return validateTransform(s.transform, error) && validateLook(s.look, error) &&
           validateFrequencyRange(s.fmin, s.fmax, s.logFrequency, error);
}

bool spectrogramTile(const SpectrogramTileSettings& settings, SpectrogramSource& source,
                     LevelTile* tile, std::string* error, SpectrogramTileSummary* summary) {
    if (!validateSpectrogramTile(settings, error)) return false;
    // Written as a negated comparison so that a rate that is NaN is refused along with zero and
    // negative ones.
    if (!(source.sampleRate > 0) || source.frameCount == 0)
        return failWith(error, "The stretch holds no samples.");
    const PictureLook& look = settings.look;
    // The longest unbroken piece limits the transform's size, since a transform longer than every
    // piece would fit in none of them.
    uint64_t longest = 0;
    for (const FrameRange& piece : recordedPieces(source))
        longest = std::max(longest, piece.end - piece.first);
    // With no piece long enough, the floor of kMinFittedFft still gives a valid size for the grid
    // and the axis below.
    const int fft = fittedFftSize(fftSizeFor(settings.transform, source.sampleRate),
                                  std::max<uint64_t>(longest, kMinFittedFft));
    const uint64_t perColumn = source.frameCount / uint64_t(look.width);
    // A short stretch takes its frames per column as the step: 1000 frames over 400 columns give
    // 2, if the overlap's own step is not smaller. Fewer frames than columns give 0, which is
    // raised to 1 so that the analysis moves on.
    const int hop =
        int(std::clamp<uint64_t>(perColumn, 1, uint64_t(hopSize(fft, settings.transform.overlap))));
    // A logarithmic axis cannot begin at 0, so it starts at the bin width: 125 Hz for a rate of
    // 32000 and a transform of 256.
    const FrequencyAxis axis{
        settings.fmin.value_or(settings.logFrequency ? source.sampleRate / fft : 0.0),
        settings.fmax.value_or(source.sampleRate / 2), settings.logFrequency};
    // This needs the source's rate, so the settings' own check cannot make it: fmin 5000 with fmax
    // unset at a rate of 8000 would run from 5000 down to 4000.
    if (!(axis.high > axis.low))
        return failWith(error, "The lowest frequency is not below the highest, half the rate.");
    try {
        ColumnGrid grid(look.width, look.height, axis, source.sampleRate, fft, source.frameCount,
                        source.gaps);
        if (longest >= uint64_t(kMinFittedFft)) {
            if (!analyse(source, fft, hop, grid, {}, error)) return false;
        } else {
            // No analysis runs on this path, so the grid is finished here before its levels are
            // read.
            grid.finish(); // nothing recorded to transform: all gap
        }
        // The range is taken once all levels are in the grid, as it may depend on them.
        const ColourRange range = colourRange(look, grid.levels());
        if (!paintLevelTile(look, grid.levels(), range, tile, error)) return false;
    } catch (const std::bad_alloc&) {
        return failWith(error, "Not enough memory for a tile of this size.");
    }
    // Written only on success; a failed call leaves the caller's summary as it was.
    if (summary) *summary = {fft, hop, axis.low, axis.high};
    return true;
}

} // namespace haru
