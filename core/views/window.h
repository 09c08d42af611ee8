// A window of a deployment as a page shows it: any stretch from one UTC time to another, whether
// or not recordings cover it. Its frames are the sample slots at the recordings' rate from the
// first at or after `from` to the last before `to`; the slots no member holds (gaps between
// recordings, time before the first or after the last) are gaps. The spectrogram of a window is a
// tile of the plot area alone; its audio is a WAV file of the window's samples exactly, gaps as
// silence.
#pragma once

#include "deployment/span.h"
#include "pictures/spectrogram_tile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace haru {

// The most samples (frames times channels) a window's spectrogram reads, and a window's audio
// holds: 64 Mi (9 hours of one channel at 2 kHz, 23 minutes at 48 kHz) and 32 Mi (4.6 hours at
// 2 kHz, 11 minutes at 48 kHz; a WAV file of 64 MiB).
inline constexpr uint64_t kMaxWindowTileSamples = uint64_t(1) << 26;
inline constexpr uint64_t kMaxWindowAudioSamples = uint64_t(1) << 25;
// The speed factors of a window's audio.
inline constexpr double kMinAudioSpeed = 0.1;
inline constexpr double kMaxAudioSpeed = 100;

struct WindowPlan {
    SpanPlan span;         // the window, its gaps (and the time before and after the recordings)
                           // as fill segments
    bool recorded = false; // false: no member holds a sample of the window (span is empty)
    uint64_t frames() const { return span.frames; }
};

// Plans the window [from, to) of the channels (zero-based; empty: all). False with a text in
// *error when from is not before to, a channel is missing, or the rate or the channel count
// changes inside the window.
bool planWindow(const Deployment& deployment, double from, double to,
                const std::vector<unsigned>& channels, WindowPlan* plan, std::string* error);

// The spectrogram tile of one channel (from 1) of the window: gap grey where nothing is recorded.
// Refused when the window holds more than kMaxWindowTileSamples.
bool windowSpectrogramTile(const Deployment& deployment, double from, double to, unsigned channel,
                           const SpectrogramTileSettings& settings, LevelTile* tile,
                           std::string* error, SpectrogramTileSummary* summary = nullptr);

// The window's audio as a 16-bit WAV file in *wav: the chosen channel (from 1) or all, the
// recordings' values exactly, gaps as zeros, and the header's rate the recordings' times `speed`
// (kMinAudioSpeed to kMaxAudioSpeed, rounded to a whole number of Hz) so that a player plays it
// that much faster. Refused without a recorded sample in the window, or beyond
// kMaxWindowAudioSamples.
bool windowWav(const Deployment& deployment, double from, double to,
               std::optional<unsigned> channel, double speed, std::string* wav, std::string* error);

} // namespace haru
