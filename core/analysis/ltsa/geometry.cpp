// Resolutions, transform sizes and the frames of each average in a run.
#include "analysis/ltsa/geometry.h"

#include "base/fail_with.h"
#include "base/number_text.h"

#include <cmath>
#include <cstdio>

namespace haru {

namespace {

// Frames within this of a whole number count as whole, against rounding of average × rate.
constexpr long double kFrameTolerance = 1e-6L;
// Steps either side of a wanted resolution searched for one that divides the rate.
constexpr int kMaxSearch = 10000;

bool wholeTransform(double rate, double resolution) {
    const double exact = rate / resolution;
    return std::abs(exact - std::round(exact)) <= 1e-9 * exact;
}

// The resolution nearest to `wanted`, on the grid of wanted's decimals, that divides the rate
// into a whole transform (the finer one of two as near); `wanted` itself when it does.
double dividingResolution(double rate, double wanted) {
    double step = 1;
    for (int decimals = 0; decimals < 6 && std::abs(wanted / step - std::round(wanted / step)) >
                                               1e-9 * (wanted / step);
         ++decimals)
        step /= 10;
    const double grid = std::round(wanted / step) * step;
    for (int i = 0; i < kMaxSearch; ++i)
        for (const double candidate : {grid - i * step, grid + i * step})
            if (candidate > step / 2 && wholeTransform(rate, candidate)) return candidate;
    return rate / std::max(1.0, std::round(rate / wanted));
}

// The transform size a resolution gives, or a text saying why there is none.
bool transformSize(double rate, double resolution, const char* what, int* fft, std::string* error) {
    const double exact = rate / resolution;
    const double whole = std::round(exact);
    const std::string said = what + numberText(resolution) + " Hz at a rate of " +
                             numberText(rate) + " Hz gives transforms of ";
    if (!wholeTransform(rate, resolution))
        return failWith(error, said + numberText(exact) +
                                   " samples, not a whole number; choose a resolution that divides "
                                   "the rate, such as " +
                                   numberText(dividingResolution(rate, resolution)) + " Hz.");
    if (whole < kMinLtsaFft)
        return failWith(error, said + numberText(whole) + " samples, fewer than " +
                                   std::to_string(kMinLtsaFft) +
                                   "; choose a resolution of at most " +
                                   numberText(rate / kMinLtsaFft) + " Hz.");
    if (whole > kMaxLtsaFft)
        return failWith(error, said + numberText(whole) + " samples, more than " +
                                   std::to_string(kMaxLtsaFft) +
                                   "; choose a resolution of at least " +
                                   numberText(rate / kMaxLtsaFft) + " Hz.");
    *fft = int(whole);
    return true;
}

} // namespace

uint64_t LtsaGeometry::averageStart(uint64_t k) const {
    return uint64_t(std::ceil(static_cast<long double>(k) * averageFrames - kFrameTolerance));
}

uint64_t LtsaGeometry::firstAverageFrom(uint64_t frame) const {
    auto k = uint64_t(std::floor(static_cast<long double>(frame) / averageFrames));
    while (k > 0 && averageStart(k - 1) >= frame)
        --k;
    while (averageStart(k) < frame)
        ++k;
    return k;
}

uint64_t LtsaGeometry::averageLength(uint64_t k, uint64_t runFrames) const {
    const uint64_t start = averageStart(k);
    if (start >= runFrames) return 0;
    return std::min(averageStart(k + 1), runFrames) - start;
}

bool LtsaGeometry::keeps(uint64_t length) const {
    return length >= uint64_t(fft) &&
           static_cast<long double>(length) + kFrameTolerance >=
               kLeastPartialAverage * static_cast<long double>(averageFrames);
}

bool validateLtsaSettings(const LtsaSettings& s, std::string* error) {
    if (!(std::isfinite(s.average) && s.average > 0))
        return failWith(error, "The average of " + numberText(s.average) +
                                   " s is not a positive number of seconds.");
    if (s.resolution && !(std::isfinite(*s.resolution) && *s.resolution > 0))
        return failWith(error, "The resolution of " + numberText(*s.resolution) +
                                   " Hz is not a positive number of hertz.");
    if (s.channel < 1) return failWith(error, "Channels count from 1.");
    return true;
}

bool ltsaGeometry(const LtsaSettings& settings, double sampleRate, LtsaGeometry* geometry,
                  std::string* error) {
    if (!validateLtsaSettings(settings, error)) return false;
    if (!(std::isfinite(sampleRate) && sampleRate > 0))
        return failWith(error,
                        "The sample rate " + numberText(sampleRate) + " is not a positive number.");
    // By default 1 Hz, or a thousandth of a fast rate rounded to a whole Hz (the nearest whole Hz
    // that divides the rate, where that one does not).
    const double resolution =
        settings.resolution ? *settings.resolution
        : sampleRate < kFineResolutionBelowRate
            ? 1.0
            : dividingResolution(sampleRate, std::round(sampleRate / kDefaultBinsPerRate));
    int fft = 0;
    if (!transformSize(sampleRate, resolution,
                       settings.resolution ? "A resolution of " : "The default resolution of ",
                       &fft, error))
        return false;
    const double averageFrames = settings.average * sampleRate;
    if (averageFrames < fft)
        return failWith(error, "An average of " + numberText(settings.average) +
                                   " s is shorter than one transform of " +
                                   numberText(fft / sampleRate) + " s (a resolution of " +
                                   numberText(sampleRate / fft) +
                                   " Hz); choose an average of at least " +
                                   numberText(fft / sampleRate) + " s or a coarser resolution.");
    *geometry = {sampleRate, fft, averageFrames};
    return true;
}

std::string ltsaSettingsKey(const LtsaSettings& settings) {
    char text[160];
    char resolution[40] = "default";
    if (settings.resolution)
        std::snprintf(resolution, sizeof resolution, "%.17g", *settings.resolution);
    std::snprintf(text, sizeof text, "ltsa %d average=%.17g resolution=%s channel=%u",
                  kLtsaComputation, settings.average, resolution, settings.channel);
    return text;
}

} // namespace haru
