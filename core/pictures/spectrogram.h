// Spectrograms of one channel of a recording, drawn as a picture (PNG, SVG or PDF): the transform
// (analysis/spectrogram.h) in one pass over the samples and in memory bounded by the picture's
// size, whatever the recording's length, and the look of its levels.
#pragma once

#include "analysis/spectrogram.h"
#include "pictures/picture_look.h"

#include <cstdint>
#include <string>
#include <vector>

namespace haru {

class PictureFile; // pictures/picture_file.h

struct SpectrogramSettings {
    SpectrogramTransform transform;
    PictureLook look;
    std::string title; // above the plot, e.g. the file name and start time
};

// Checks the settings on their own (transform, then look). False with a text naming the setting
// and its allowed values in *error.
bool validateSettings(const SpectrogramSettings& settings, std::string* error);

// Where the plot area lies in the picture. The picture is the plot area plus margins for the
// title, the axes and the colour bar.
struct SpectrogramLayout {
    int plotLeft = 0, plotTop = 0; // offset of the plot area's top left pixel
    int plotWidth = 0, plotHeight = 0;
    int imageWidth = 0, imageHeight = 0;
};
SpectrogramLayout spectrogramLayout(const PictureLook& look);

// What a rendering used.
struct SpectrogramSummary {
    int fft = 0, hop = 0;
    uint64_t transforms = 0;     // transforms computed
    int gapColumns = 0;          // columns drawn as gaps, in kGapColour (pictures/colormap.h)
    double minDb = 0, maxDb = 0; // colour range
    SpectrogramLayout layout;
    std::vector<std::string> notes; // what a person should hear of (a transform shrunk to fit)
};

// Reads the source once and writes the picture, in the format its file asks for. The picture
// file was prepared before the work (so that a name that cannot be written is refused first) and
// is moved into place only once complete. False with a text a person can act on in *error (the
// source's own text when its read fails).
bool renderSpectrogram(const SpectrogramSettings& settings, SpectrogramSource& source,
                       PictureFile& picture, std::string* error,
                       const ProgressCallback& progress = {},
                       SpectrogramSummary* summary = nullptr);
// The same into `path`, replacing what is there.
bool renderSpectrogram(const SpectrogramSettings& settings, SpectrogramSource& source,
                       const std::string& path, std::string* error,
                       const ProgressCallback& progress = {},
                       SpectrogramSummary* summary = nullptr);

} // namespace haru
