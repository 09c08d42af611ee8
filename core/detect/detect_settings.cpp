// The detector's settings checked, and turned into frames and bins at a sample rate.
#include "detect/detect_settings.h"

#include "analysis/spectrogram.h"
#include "base/number_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace haru {

namespace {

// Counts of frames from seconds meet a product such as 0.3 · 2000 / 128 that doubles miss by a
// hair; this much of a frame is taken as none.
constexpr double kFrameSlack = 1e-9;

std::string secondsText(double seconds) {
    return numberText(seconds) + " s";
}

} // namespace

// Returns the text of the first rule broken. Later checks build on earlier ones: once the
// durations are known to be finite and in range, they can be compared with each other.
std::optional<std::string> detectSettingsProblem(const DetectSettings& s) {
    // Both ends are allowed; NaN and infinities are refused.
    auto within = [](double value, double low, double high) {
        return std::isfinite(value) && value >= low && value <= high;
    };
    if (!within(s.lowHz, 0, 1e9) || !within(s.highHz, 0, 1e9) || !(s.lowHz < s.highHz))
        return "The band " + numberText(s.lowHz) + "-" + numberText(s.highHz) +
               " Hz is not a band: give its low and high frequencies in Hz, low below high, such "
               "as 100-400.";
    if (!within(s.thresholdDb, 0, kMaxThresholdDb) || s.thresholdDb == 0)
        return "The threshold " + numberText(s.thresholdDb) + " dB is not above 0 and at most " +
               numberText(kMaxThresholdDb) + " dB.";
    const std::pair<const char*, double> durations[] = {{"minimum duration", s.minDuration},
                                                        {"maximum duration", s.maxDuration},
                                                        {"minimum separation", s.minSeparation},
                                                        {"noise window", s.noiseWindow}};
    for (const auto& [name, value] : durations)
        if (!within(value, 0, kMaxDetectSeconds))
            return std::string("The ") + name + " " + secondsText(value) + " is not from 0 to " +
                   secondsText(kMaxDetectSeconds) + ".";
    // The loop above lets 0 through, which is valid for the minimum duration and the separation
    // but not for these two.
    if (!(s.maxDuration > 0)) return "The maximum duration must be above 0 s.";
    if (!(s.noiseWindow > 0)) return "The noise window must be above 0 s.";
    if (s.minDuration > s.maxDuration)
        return "The minimum duration " + secondsText(s.minDuration) +
               " is longer than the maximum duration " + secondsText(s.maxDuration) + ".";
    // 0 passes because detectGrid then chooses the size from the sample rate.
    if (s.fft != 0 && (s.fft < kMinFft || s.fft > kMaxFft || !std::has_single_bit(unsigned(s.fft))))
        return "The transform size " + std::to_string(s.fft) + " is not a power of two from " +
               std::to_string(kMinFft) + " to " + std::to_string(kMaxFft) + ".";
    // Written as a negation so that NaN is refused too; the infinite defaults pass.
    if (!(s.from < s.to)) return "The start of the window is not before its end.";
    return std::nullopt;
}

std::optional<std::pair<double, double>> parseBand(const std::string& text) {
    double low = 0, high = 0;
    int consumed = 0;
    // %n stores how many characters were read without counting as a conversion, so 2 means both
    // numbers were found, and comparing it with the size refuses trailing text as in 100-400Hz.
    // The character tests refuse exponents, plus signs, inf and nan, and a leading space or minus.
    // Empty text already fails at the conversion count.
    if (std::sscanf(text.c_str(), "%lf-%lf%n", &low, &high, &consumed) != 2 ||
        size_t(consumed) != text.size() || text.find_first_of("+eEnN") != std::string::npos ||
        !(text[0] >= '0' && text[0] <= '9'))
        return std::nullopt;
    return std::pair{low, high};
}

// Counts whole windows. With fft 256 and hop 128, 1000 samples give 744 / 128 + 1 = 6 frames, the
// last ending at sample 896. The test for short runs keeps the unsigned subtraction from wrapping.
uint64_t DetectGrid::framesOf(uint64_t samples) const {
    return samples < uint64_t(fft) ? 0 : (samples - uint64_t(fft)) / uint64_t(hop) + 1;
}

// Inverts stretchStart, rounding up. With hop 128 the stretches begin at 64, 192, 320, so sample
// 64 gives frame 0, 65 and 192 give frame 1, and 193 gives frame 2. The result may lie past the
// run's last frame, so callers must limit it.
uint64_t DetectGrid::firstFrameFrom(uint64_t sample) const {
    const auto half = uint64_t(hop / 2);
    return sample <= half ? 0 : (sample - half + uint64_t(hop) - 1) / uint64_t(hop);
}

uint64_t DetectGrid::stretchStart(uint64_t frame) const {
    return frame * uint64_t(hop) + uint64_t(hop / 2);
}

// Expects settings that detectSettingsProblem accepts; what is checked here depends on the rate.
// The text in *error is set just when nothing is returned.
std::optional<DetectGrid> detectGrid(const DetectSettings& settings, double sampleRate,
                                     std::string* error) {
    DetectGrid g;
    g.sampleRate = sampleRate;
    g.fft = settings.fft != 0 ? settings.fft : defaultFftSize(sampleRate);
    g.hop = g.fft / 2;
    const std::string rateText = numberText(sampleRate) + " Hz";
    if (settings.highHz > sampleRate / 2) {
        *error = "The band reaches " + numberText(settings.highHz) +
                 " Hz, above half the sample rate of " + rateText + ".";
        return std::nullopt;
    }
    const double binWidth = sampleRate / g.fft;
    // Rounds inwards, so that bins with centres outside the band are left out. At 2000 Hz with fft
    // 256 the bins are 7.8125 Hz apart: 100-400 Hz gives 12.8 and 51.2, hence bins 13 to 51. The
    // slack keeps a band edge that falls on a bin from losing it to rounding.
    g.firstBin = int(std::ceil(settings.lowHz / binWidth - kFrameSlack));
    g.lastBin = std::min(g.fft / 2, int(std::floor(settings.highHz / binWidth + kFrameSlack)));
    if (g.firstBin > g.lastBin) {
        *error = "The band " + numberText(settings.lowHz) + "-" + numberText(settings.highHz) +
                 " Hz holds no frequency of the transform of " + std::to_string(g.fft) +
                 " samples at " + rateText + ", whose bins lie " + numberText(binWidth) +
                 " Hz apart: widen the band or take a longer " + "transform.";
        return std::nullopt;
    }
    const double framesPerSecond = sampleRate / g.hop;
    // At 2000 Hz with hop 128 there are 15.625 frames a second. The default 60 s window gives
    // 468.75, so 468 frames each side; a 10 s maximum gives 156 frames, and a 0.1 s minimum gives
    // 1.5625, rounded up to 2.
    g.noiseHalf = uint64_t(std::floor(settings.noiseWindow * framesPerSecond / 2 + kFrameSlack));
    g.longestEvent = uint64_t(std::floor(settings.maxDuration * framesPerSecond + kFrameSlack));
    g.shortestEvent = std::max<uint64_t>(
        1, uint64_t(std::ceil(settings.minDuration * framesPerSecond - kFrameSlack)));
    // g frames below the threshold merge their neighbours when g hops are shorter than the
    // minimum separation.
    const double separation = settings.minSeparation * framesPerSecond;
    // The largest whole number strictly below the separation in hops: 0.2 s is 3.125 hops, so 3
    // frames (0.192 s) still merge and 4 do not. An exact 3 gives 2, and a separation of 0 is held
    // at 0 instead of going negative.
    g.widestMerge = uint64_t(std::max(0.0, std::ceil(separation - kFrameSlack) - 1));
    // Rounding the minimum up and the maximum down can cross them even when the settings are in
    // order: 0.1 s for both gives 2 and 1 frames in the example above.
    if (g.longestEvent < g.shortestEvent) {
        *error = "No event fits between the minimum and the maximum duration at " + rateText +
                 ", where frames are " + numberText(1 / framesPerSecond) + " s apart.";
        return std::nullopt;
    }
    return g;
}

} // namespace haru
