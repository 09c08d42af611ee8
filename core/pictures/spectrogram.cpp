// Rendering: check, analyse the source in one pass, choose the colour range, draw and write.
#include "analysis/spectrogram.h"

#include "analysis/analysis.h"
#include "analysis/colour_range.h"
#include "pictures/picture.h"
#include "pictures/picture_file.h"

#include <cmath>
#include <new>

namespace haru {

namespace {

bool checkSource(const SpectrogramSource& source, std::string* error) {
    if (!(source.sampleRate > 0 && std::isfinite(source.sampleRate)))
        *error = "The sample rate is not a positive number.";
    else if (source.frameCount == 0)
        *error = "The stretch holds no samples.";
    else if (source.frameCount < uint64_t(kMinFittedFft))
        *error = "The stretch holds 1 sample; a spectrogram needs at least " +
                 std::to_string(kMinFittedFft) + ".";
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
    if (!validateSettings(settings, error) || !checkSource(source, error)) return false;
    const int wanted = fftSizeFor(settings, source.sampleRate);
    const int fft = fittedFftSize(wanted, source.frameCount);
    const int hop = hopSize(fft, settings.overlap);
    try {
        ColumnGrid grid(settings.width, settings.height, fft, source.frameCount);
        if (!analyse(source, fft, hop, grid, progress, error)) return false;
        const ColourRange range = colourRange(settings, grid.levels());
        const SpectrogramLayout layout = spectrogramLayout(settings);
        const Colormap& map = *findColormap(settings.colormap);
        if (!picture.write(
                layout.imageWidth, layout.imageHeight,
                [&](cairo_t* cr, int, int) {
                    return drawPicture(cr, settings, source, grid, range, map);
                },
                error))
            return false;
        if (summary != nullptr) {
            *summary = {fft,         hop,         transformCount(source.frameCount, fft, hop),
                        range.minDb, range.maxDb, layout,
                        {}};
            if (fft != wanted)
                summary->notes.push_back("The stretch holds " + std::to_string(source.frameCount) +
                                         " samples, fewer than a transform of " +
                                         std::to_string(wanted) + "; transforms of " +
                                         std::to_string(fft) + " samples fit it and were used.");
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
    const auto picture = PictureFile::prepare(path, {}, true, error);
    return picture && renderSpectrogram(settings, source, *picture, error, progress, summary);
}

} // namespace haru
