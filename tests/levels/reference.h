// An independent reference for the level tests, written plainly from the definitions and sharing
// no code with the library: segment starts found from sample times, Welch's density with FFTW in
// double precision planned per call, bands integrated over their edges. Also generated signals
// and runs over samples in memory.
#pragma once

#include "analysis/levels_run.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace reference {

// Re-centred samples of a run held in memory.
struct Recording {
    double startTime = 0; // seconds since 1970, on a hundredth
    int rate = 0;
    std::vector<float> samples;
};

// A run that reads the recording (shared, so that copies of the run stay valid).
haru::LevelsRun runOf(std::shared_ptr<const Recording> recording);

// Gaussian noise of standard deviation sigma counts, from a fixed seed.
std::vector<float> noise(std::size_t n, double sigma, uint64_t seed);
// amplitude · sin(2π f t) at the given rate.
std::vector<float> sine(std::size_t n, int rate, double frequency, double amplitude);

// The one-sided Welch density (FS²/Hz, bins of 1 Hz) of the minute starting at minuteStart from
// one recording: segment j starts at the first sample at or after minuteStart + 0.5 j and is
// taken when it lies inside the recording. Empty when the minute holds no segment.
std::vector<double> minutePsd(const Recording& recording, double minuteStart, int* segments);

struct Band {
    double centre, lower, upper;
};
// The hybrid millidecade bands of a rate, from their definition.
std::vector<Band> bands(int rate);
// The mean of a 1-Hz-bin density over a band (bin k spans k - 0.5 .. k + 0.5 Hz, within 0 and
// the Nyquist frequency).
double bandMean(const std::vector<double>& psd, int rate, const Band& band);

} // namespace reference
