// Rendering: check, analyse the source in one pass, choose the colour range, draw and write.
#include "pictures/spectrogram.h"

#include "analysis/analysis.h"
#include "pictures/colour_range.h"
#include "pictures/picture.h"
#include "pictures/picture_file.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace haru {

namespace {

// Gaps in order, apart, none empty, inside the stretch.
bool gapsInOrder(const SpectrogramSource& source) {
    uint64_t after = 0;
    for (const FrameRange& gap : source.gaps) {
        // A gap may start at frame 0 and end at frameCount, as `end` is exclusive.
        if (gap.first < after || gap.end <= gap.first || gap.end > source.frameCount) return false;
        // The extra one demands at least one recorded frame between gaps: after a gap from 0 to
        // 10, the next may start at 11, but one starting at 10 is refused.
        after = gap.end + 1;
    }
    return true;
}

// The frames of the longest recorded piece.
uint64_t longestPiece(const std::vector<FrameRange>& pieces) {
    // Stays 0 when there are no pieces, which checkSource reports as a stretch without samples or
    // with nothing but gaps.
    uint64_t longest = 0;
    for (const FrameRange& piece : pieces)
        longest = std::max(longest, piece.end - piece.first);
    return longest;
}

// The first failing test names the error. The gaps are checked before `longest` is judged, because
// that length was computed from them and means little if they are out of order.
bool checkSource(const SpectrogramSource& source, uint64_t longest, std::string* error) {
    const bool whole = source.gaps.empty();
    if (!(source.sampleRate > 0 && std::isfinite(source.sampleRate)))
        *error = "The sample rate is not a positive number.";
    else if (!gapsInOrder(source))
        *error = "The gaps are not in order inside the stretch.";
    else if (longest == 0)
        *error = whole ? "The stretch holds no samples." : "The stretch holds nothing but gaps.";
    else if (longest < uint64_t(kMinFittedFft))
        *error = std::string(whole ? "The stretch holds" : "The stretch's recorded pieces hold") +
                 " 1 sample; a spectrogram needs at least " + std::to_string(kMinFittedFft) +
                 (whole ? "." : " in one piece.");
    else if (!source.read)
        *error = "The source has no way to read samples.";
    else
        return true;
    return false;
}

} // namespace

bool renderSpectrogram(const SpectrogramSettings& settings, SpectrogramSource& source,
                       PictureFile& picture, std::string* error, const ProgressCallback& progress,
                       SpectrogramSummary* summary) {
    const std::vector<FrameRange> pieces = recordedPieces(source);
    const uint64_t longest = longestPiece(pieces);
    // Everything below relies on both checks: a positive sample rate, a known colour map, a
    // readable source and a piece long enough for a transform.
    if (!validateSettings(settings, error) || !checkSource(source, longest, error)) return false;
    const int wanted = fftSizeFor(settings.transform, source.sampleRate);
    // The transform is fitted to the longest recorded piece, since a piece is bounded by gaps. The
    // hop is then derived from the fitted size, not the wanted one, so that the requested overlap
    // still applies.
    const int fft = fittedFftSize(wanted, longest);
    const int hop = hopSize(fft, settings.transform.overlap);
    try {
        ColumnGrid grid(settings.look.width, settings.look.height, fft, source.frameCount,
                        source.gaps);
        // Fills the grid, so it must finish before the colour range is taken from the grid's
        // levels and before drawing reads them.
        if (!analyse(source, fft, hop, grid, progress, error)) return false;
        const ColourRange range = colourRange(settings.look, grid.levels());
        const SpectrogramLayout layout = spectrogramLayout(settings.look);
        const Colormap& map = *findColormap(settings.look.colormap);
        if (!picture.write(
                layout.imageWidth, layout.imageHeight,
                [&](cairo_t* cr, int, int) {
                    // The lambda captures by reference, which works because write calls it before
                    // returning, while the grid, range and layout still exist. Its size arguments
                    // are ignored, as drawPicture works out the same layout from the settings.
                    return drawPicture(cr, settings, source, grid, range, map);
                },
                error))
            return false;
        // Filled only once the picture is written, so a failed rendering leaves the caller's
        // summary as it was.
        if (summary != nullptr) {
            *summary = {fft,
                        hop,
                        transformCount(pieces, fft, hop),
                        grid.emptyColumns(),
                        range.minDb,
                        range.maxDb,
                        layout,
                        {}};
            // Reports a reduced transform. With 600 samples in the longest piece and 1024 wanted,
            // the note gives both numbers and the size used instead.
            if (fft != wanted)
                summary->notes.push_back(
                    std::string(source.gaps.empty() ? "The stretch holds "
                                                    : "The longest stretch between gaps holds ") +
                    std::to_string(longest) + " samples, fewer than a transform of " +
                    std::to_string(wanted) + "; transforms of " + std::to_string(fft) +
                    " samples fit it and were used.");
        }
        return true;
    } catch (const std::bad_alloc&) {
        *error = "Not enough memory for a spectrogram of this size.";
        return false;
    }
}

bool renderSpectrogram(const SpectrogramSettings& settings, SpectrogramSource& source,
                       const std::string& path, std::string* error,
                       const ProgressCallback& progress, SpectrogramSummary* summary) {
    // Passing true lets an existing file be replaced. If prepare fails, the && below skips
    // rendering and its reason stays in *error.
    const auto picture = PictureFile::prepare(path, {}, true, error);
    return picture && renderSpectrogram(settings, source, *picture, error, progress, summary);
}

} // namespace haru
