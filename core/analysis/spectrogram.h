// The short-time Fourier transform of a spectrogram (Hann window): its settings, their limits,
// and the stretch of samples it reads in one pass. What the levels look like as a picture is
// pictures/spectrogram.h's.
#pragma once

#include "recordings/sample_range.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace haru {

struct SpectrogramTransform {
    int fft = 0;          // transform size, a power of two; 0 chooses it from the sample rate
    double overlap = 0.5; // fraction of a transform shared with the next one, 0..0.95
};

// Samples run from -kFullScale to kFullScale - 1 (recordings/sample_range.h); a sine of amplitude
// kFullScale is 0 dB.

// Limits of the transform.
inline constexpr int kMinFft = 16;
inline constexpr int kMaxFft = 65536;
inline constexpr int kMinDefaultFft = 64;
inline constexpr int kMaxDefaultFft = 8192;
inline constexpr double kMaxOverlap = 0.95;
// The smallest transform a short stretch gets (fittedFftSize); shorter stretches are refused.
inline constexpr int kMinFittedFft = 2;

// Checks the transform size and the overlap. False with a text naming the setting and its allowed
// values in *error.
bool validateTransform(const SpectrogramTransform& transform, std::string* error);

// The default transform size for a sample rate: the power of two nearest to a tenth of the rate,
// kept within kMinDefaultFft..kMaxDefaultFft.
int defaultFftSize(double sampleRate);
// The transform size the settings give for a sample rate, and the step between transforms in
// samples (at least 1).
int fftSizeFor(const SpectrogramTransform& transform, double sampleRate);
int hopSize(int fft, double overlap);
// The transform size used for a stretch of frameCount samples (at least kMinFittedFft): `fft`, or
// the largest power of two the stretch holds when it is shorter, so that a short stretch is never
// padded with zeros (which would lower its levels by the padding's share).
int fittedFftSize(int fft, uint64_t frameCount);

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
    // Delivers the next n samples of the channel (-32768..32767) into dst. Called in order with
    // blocks of at most 65536 samples, never past frameCount in all; the last samples, fewer than
    // one transform step, may be left unread. False with the reason in *error.
    std::function<bool(float* dst, std::size_t n, std::string* error)> read;
    // Frames without samples (the gaps between recordings), in order, apart, none empty: read
    // delivers any values for them, which are never looked at. The recorded pieces between gaps
    // are transformed each on its own, and the columns of levels whose middle lies in a gap (or
    // that no transform reaches without crossing one) have no level (column_grid.h), never that
    // of silence.
    std::vector<FrameRange> gaps;
};

// Called now and then with the fraction of the samples done, 0..1.
using ProgressCallback = std::function<void(double fraction)>;

} // namespace haru
