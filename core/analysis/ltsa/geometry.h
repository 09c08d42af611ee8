// Long-term spectral averages: their settings and where they lie in a continuous run. Each run is
// cut into averages from its own first sample: average k starts at the first sample whose time is
// at or after the run's start + k × the average's length and holds the whole Hann-windowed
// transforms (no overlap) that fit before the next average starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace haru {

struct LtsaSettings {
    double average = 5;               // seconds per average
    std::optional<double> resolution; // bin width in Hz; unset: the rate's default
    unsigned channel = 1;             // the channel the runs' readers deliver, from 1
};

// Transforms of fewer samples than this are refused; more than kMaxLtsaFft as well.
inline constexpr int kMinLtsaFft = 16;
inline constexpr int kMaxLtsaFft = 1 << 20;
// The default resolution: 1 Hz below this rate, else the rate / kDefaultBinsPerRate rounded to
// a whole Hz.
inline constexpr double kFineResolutionBelowRate = 10000;
inline constexpr double kDefaultBinsPerRate = 1000;
// A last, shorter average of a run is kept when it holds at least this part of an average.
inline constexpr double kLeastPartialAverage = 0.5;
// Changes whenever the averages computed from the same samples and settings would change, so that
// cached averages of an older computation are never mistaken for current ones.
inline constexpr int kLtsaComputation = 1;

// The averages of runs of one sample rate.
struct LtsaGeometry {
    double sampleRate = 0;
    int fft = 0;              // transform size; bins are sampleRate / fft wide
    double averageFrames = 0; // the average's length in samples (need not be whole)

    int bins() const { return fft / 2 + 1; }
    double binWidth() const { return sampleRate / fft; }
    // First frame of average k in its run.
    uint64_t averageStart(uint64_t k) const;
    // The first average that starts at or after frame `frame` of a run.
    uint64_t firstAverageFrom(uint64_t frame) const;
    // Frames of average k in a run of runFrames frames (shorter for the run's last one), and
    // whether such an average is kept.
    uint64_t averageLength(uint64_t k, uint64_t runFrames) const;
    bool keeps(uint64_t length) const;
};

// Checks the settings on their own. False with a text naming the setting in *error.
bool validateLtsaSettings(const LtsaSettings& settings, std::string* error);

// The geometry at a sample rate: the resolution must divide the rate into a whole transform of
// kMinLtsaFft..kMaxLtsaFft samples, and an average must hold at least one transform. The default
// resolution gives the nearest whole transform. False with a text a person can act on.
bool ltsaGeometry(const LtsaSettings& settings, double sampleRate, LtsaGeometry* geometry,
                  std::string* error);

// The text that names the settings an average depends on (not the calibration, which is applied
// when drawing): cached averages are found under it.
std::string ltsaSettingsKey(const LtsaSettings& settings);

} // namespace haru
