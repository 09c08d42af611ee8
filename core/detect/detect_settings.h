// What the band-limited energy detector is asked for, the rules its settings obey, and the grid of
// transforms it works on at a given sample rate.
//
// The detector's signal is the power in one frequency band of a Hann-windowed short-time Fourier
// transform with 50 % overlap: frame k of a continuous run transforms the samples
// [k·hop, k·hop + fft) and stands for the hop-long stretch centred on its window,
// [k·hop + hop/2, (k + 1)·hop + hop/2). The noise is the running median of that power over a
// centred window; an event is a stretch of frames whose power lies at least the threshold above
// the noise (docs/detect.md draws the definition).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace haru {

// Defaults and bounds of the settings.
inline constexpr double kDefaultThresholdDb = 10;
inline constexpr double kDefaultMinDuration = 0.1;   // seconds
inline constexpr double kDefaultMaxDuration = 10;    // seconds
inline constexpr double kDefaultMinSeparation = 0.2; // seconds
inline constexpr double kDefaultNoiseWindow = 60;    // seconds
inline constexpr double kMaxThresholdDb = 100;
// An event's, a separation's and the noise window's longest: the stretch a unit of work reads
// around its own grows with them.
inline constexpr double kMaxDetectSeconds = 3600;

struct DetectSettings {
    double lowHz = 0, highHz = 0; // the band, [lowHz, highHz]
    double thresholdDb = kDefaultThresholdDb;
    double minDuration = kDefaultMinDuration;
    double maxDuration = kDefaultMaxDuration;
    double minSeparation = kDefaultMinSeparation;
    double noiseWindow = kDefaultNoiseWindow;
    unsigned channel = 0; // zero-based
    // Events are those that begin within [from, to), seconds since 1970 UTC; the samples around
    // it are read all the same, so that an event is found as in the whole deployment.
    double from = -std::numeric_limits<double>::infinity();
    double to = std::numeric_limits<double>::infinity();
    int fft = 0; // samples per transform, a power of two; 0: the power of two nearest 0.1 s
};

// Why the settings cannot be used at any rate (a band upside down, a minimum duration above the
// maximum, a number out of its range), or nothing.
std::optional<std::string> detectSettingsProblem(const DetectSettings& settings);

// The band of a text "LO-HI" in Hz ("100-400", "12.5-80"), or nothing.
std::optional<std::pair<double, double>> parseBand(const std::string& text);

// The transforms of a run at one sample rate, in frames and bins.
struct DetectGrid {
    double sampleRate = 0;
    int fft = 0, hop = 0;
    int firstBin = 0, lastBin = 0; // the band's bins, inclusive: those whose centres lie in it
    uint64_t noiseHalf = 0;        // frames each side of a frame in its noise window
    uint64_t longestEvent = 0;     // frames of the longest event kept
    uint64_t shortestEvent = 0;    // frames of the shortest event kept (at least 1)
    uint64_t widestMerge = 0;      // the most frames below the threshold that still merge

    // Frames of a run of `samples` samples.
    uint64_t framesOf(uint64_t samples) const;
    // The first frame whose stretch begins at or after the run's sample `sample`.
    uint64_t firstFrameFrom(uint64_t sample) const;
    // The run's sample at which frame `frame`'s stretch begins.
    uint64_t stretchStart(uint64_t frame) const;
    double binFrequency(int bin) const { return bin * sampleRate / fft; }
};

// The grid of valid settings at a rate, or nothing with a text in *error (a band beyond half the
// rate, one that holds no bin).
std::optional<DetectGrid> detectGrid(const DetectSettings& settings, double sampleRate,
                                     std::string* error);

} // namespace haru
