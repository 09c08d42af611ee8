// Rendering: check, analyse the source in one pass, choose the colour range, draw and write.
#include "analysis/spectrogram.h"

#include "analysis/analysis.h"
#include "analysis/colour_range.h"
#include "pictures/picture.h"
#include "pictures/png_file.h"

#include <cmath>
#include <new>

namespace haru {

namespace {

bool checkSource(const SpectrogramSource& source, std::string* error) {
    if (!(source.sampleRate > 0 && std::isfinite(source.sampleRate)))
        *error = "The sample rate is not a positive number.";
    else if (source.frameCount == 0)
        *error = "The stretch holds no samples.";
    else if (!source.read)
        *error = "The source has no way to read samples.";
    else
        return true;
    return false;
}

} // namespace

bool renderSpectrogram(const SpectrogramSettings& settings, SpectrogramSource& source,
                       const std::string& pngPath, std::string* error,
                       const ProgressCallback& progress, SpectrogramSummary* summary) {
    if (!validateSettings(settings, error) || !checkSource(source, error)) return false;
    const int fft = fftSizeFor(settings, source.sampleRate);
    const int hop = hopSize(fft, settings.overlap);
    try {
        ColumnGrid grid(settings.width, settings.height, fft, source.frameCount);
        if (!analyse(source, fft, hop, grid, progress, error)) return false;
        const ColourRange range = colourRange(settings, grid.levels());
        const Surface picture =
            drawPicture(settings, source, grid, range, *findColormap(settings.colormap), error);
        if (!picture || !writePng(picture.get(), pngPath, error)) return false;
        if (summary != nullptr)
            *summary = {fft,         hop,         transformCount(source.frameCount, fft, hop),
                        range.minDb, range.maxDb, spectrogramLayout(settings)};
        return true;
    } catch (const std::bad_alloc&) {
        *error = "Not enough memory for a spectrogram of this size.";
        return false;
    }
}

} // namespace haru
