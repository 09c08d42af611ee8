// Spectrograms of one channel of a recording, drawn as a picture (PNG, SVG or PDF): a short-time
// Fourier transform (Hann window) in one pass over the samples and in memory bounded by the
// picture's size, whatever the recording's length.
#pragma once

#include "recordings/sample_range.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace haru {

class PictureFile; // pictures/picture_file.h

struct SpectrogramSettings {
    int fft = 0;          // transform size, a power of two; 0 chooses it from the sample rate
    double overlap = 0.5; // fraction of a transform shared with the next one, 0..0.95
    // Colour range in dB re full scale; unset ends come from the data's percentiles.
    std::optional<double> minDb, maxDb;
    int width = 1000, height = 400;   // plot area in pixels
    std::string colormap = "viridis"; // "viridis" or "magma"
};

// Samples run from -kFullScale to kFullScale - 1 (recordings/sample_range.h); a sine of amplitude
// kFullScale is 0 dB.

// Limits of the settings.
inline constexpr int kMinFft = 16;
inline constexpr int kMaxFft = 65536;
inline constexpr int kMinDefaultFft = 64;
inline constexpr int kMaxDefaultFft = 8192;
inline constexpr double kMaxOverlap = 0.95;
inline constexpr int kMinPlotSize = 64;
inline constexpr int kMaxPlotWidth = 8192;
inline constexpr int kMaxPlotHeight = 4096;
// The smallest transform a short stretch gets (fittedFftSize); shorter stretches are refused.
inline constexpr int kMinFittedFft = 2;

// Checks the settings on their own (fft, overlap, size, colour range and map). False with a text
// naming the setting and its allowed values in *error.
bool validateSettings(const SpectrogramSettings& settings, std::string* error);

// The default transform size for a sample rate: the power of two nearest to a tenth of the rate,
// kept within kMinDefaultFft..kMaxDefaultFft.
int defaultFftSize(double sampleRate);
// The transform size the settings give for a sample rate, and the step between transforms in
// samples (at least 1).
int fftSizeFor(const SpectrogramSettings& settings, double sampleRate);
int hopSize(int fft, double overlap);
// The transform size used for a stretch of frameCount samples (at least kMinFittedFft): `fft`, or
// the largest power of two the stretch holds when it is shorter, so that a short stretch is never
// padded with zeros (which would lower its levels by the padding's share).
int fittedFftSize(int fft, uint64_t frameCount);

// Where the plot area lies in the picture. The picture is the plot area plus margins for the
// title, the axes and the colour bar.
struct SpectrogramLayout {
    int plotLeft = 0, plotTop = 0; // offset of the plot area's top left pixel
    int plotWidth = 0, plotHeight = 0;
    int imageWidth = 0, imageHeight = 0;
};
SpectrogramLayout spectrogramLayout(const SpectrogramSettings& settings);

// Frames [first, end) of a stretch.
struct FrameRange {
    uint64_t first = 0, end = 0;
    bool operator==(const FrameRange&) const = default;
};

// One channel of a stretch of a recording, or of a span of a deployment across its files.
struct SpectrogramSource {
    double sampleRate = 0;   // frames per second
    double startTime = 0;    // seconds since 1970 UTC of the stretch's first frame
    bool timed = true;       // false: the recording has no start time, and startTime counts
                             // seconds from its first frame
    uint64_t frameCount = 0; // frames in the stretch, those of its gaps included
    std::string title;       // the picture's title, e.g. the file name and start time
    // Delivers the next n samples of the channel (-32768..32767) into dst. Called in order with
    // blocks of at most 65536 samples, never past frameCount in all; the last samples, fewer than
    // one transform step, may be left unread. False with the reason in *error.
    std::function<bool(float* dst, std::size_t n, std::string* error)> read;
    // Frames without samples (the gaps between recordings), in order, apart, none empty: read
    // delivers any values for them, which are never looked at. The recorded pieces between gaps
    // are transformed each on its own, and the plot's columns whose middle lies in a gap (or that
    // no transform reaches without crossing one) are drawn in a colour of their own (kGapColour of
    // pictures/colormap.h), never as silence.
    std::vector<FrameRange> gaps;
};

// Called now and then with the fraction of the samples done, 0..1.
using ProgressCallback = std::function<void(double fraction)>;

// What a rendering used.
struct SpectrogramSummary {
    int fft = 0, hop = 0;
    uint64_t transforms = 0;     // transforms computed
    int gapColumns = 0;          // columns drawn as gaps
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
