// Reference computations, as one would write them out by hand.
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fftw3.h>
#include <numbers>
#include <random>

namespace reference {

// Makes test signals, serves them as runs from memory, and computes the levels expected of them.
// minutePsd averages the spectra of one-second segments into a density with 1 Hz bins, and
// bandMean then averages that density over one of the bands that bands lists for the same rate.
// The functions share no state, so they can be called in any order.
haru::LevelsRun runOf(std::shared_ptr<const Recording> recording) {
    haru::LevelsRun run;
    run.startTime = recording->startTime;
    run.sampleRate = recording->rate;
    run.frames = recording->samples.size();
    // The lambda holds its own shared_ptr, so the samples live as long as any copy of read.
    run.read = [recording](uint64_t first, float* dst, std::size_t n, std::string* error) {
        if (first + n > recording->samples.size()) {
            *error = "read past the end";
            return false;
        }
        std::copy_n(recording->samples.begin() + std::ptrdiff_t(first), n, dst);
        return true;
    };
    return run;
}

// A seed repeats its sequence, but std::normal_distribution may give other values with another
// standard library.
std::vector<float> noise(std::size_t n, double sigma, uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::normal_distribution<double> normal(0, sigma);
    std::vector<float> out(n);
    for (float& v : out)
        v = float(normal(generator));
    return out;
}

std::vector<float> sine(std::size_t n, int rate, double frequency, double amplitude) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return out;
}

std::vector<double> minutePsd(const Recording& r, double minuteStart, int* segments) {
    const int n = r.rate;
    std::vector<double> window(n), sum(n / 2 + 1, 0.0);
    double squares = 0;
    for (int i = 0; i < n; ++i) {
        // Dividing by n, not n - 1, makes the Hann window periodic. For n = 1 it would be 0, and
        // squares with it, hence the 1.
        window[i] = n == 1 ? 1 : 0.5 * (1 - std::cos(2 * std::numbers::pi * i / n));
        squares += window[i] * window[i];
    }
    std::vector<double> in(n);
    std::vector<std::complex<double>> out(n / 2 + 1);
    *segments = 0;
    // One-second segments every half second: the last, j = 118, starts at 59 s and ends with the
    // minute.
    for (int j = 0; j < 119; ++j) {
        // Times in hundredths of a second are exact. The first sample whose time
        // start + s / rate is at or after `at`: s >= (at - start) * rate.
        const long long at = std::llround(minuteStart * 100) + 50LL * j;
        const long long start = std::llround(r.startTime * 100);
        const long double samplesAfterStart = (long double)(at - start) * r.rate / 100;
        // At 3 Hz a segment due 0.5 s into the run falls at sample 1.5 and starts at 2; one due at
        // -0.3 starts at sample 0.
        long double s = std::ceil(samplesAfterStart);
        if (s < 0) {
            if (samplesAfterStart <= -1) continue; // the run begins a sample period or more later
            s = 0;
        }
        // A segment ending exactly at the last sample still counts.
        if (s + n > (long double)r.samples.size()) continue;
        for (int i = 0; i < n; ++i)
            in[i] = r.samples[std::size_t(s) + i] / 32768.0 * window[i];
        // FFTW_ESTIMATE leaves in untouched while planning; a measuring flag would overwrite the
        // samples just filled in.
        fftw_plan plan = fftw_plan_dft_r2c_1d(
            n, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        for (int k = 0; k <= n / 2; ++k)
            sum[k] += std::norm(out[k]);
        ++*segments;
    }
    if (*segments == 0) return {};
    std::vector<double> psd(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
        // Bin 0 and, for even n, the Nyquist bin have no negative-frequency twin, so they aren't
        // doubled: n = 4 leaves bin 2 single, n = 5 doubles it.
        const bool single = k == 0 || (n % 2 == 0 && k == n / 2);
        psd[k] = sum[k] / *segments / (r.rate * squares) * (single ? 1 : 2);
    }
    return psd;
}

std::vector<Band> bands(int rate) {
    const double nyquist = rate / 2.0;
    std::vector<Band> out;
    // The 434 Hz band reaches up to where the first millidecade band begins.
    for (int c = 0; c <= 434 && c <= nyquist; ++c)
        out.push_back({double(c), std::max(0.0, c - 0.5),
                       std::min(c == 434 ? std::pow(10.0, 2.638) : c + 0.5, nyquist)});
    // The strict comparison keeps out a band of zero width starting at the Nyquist frequency.
    for (int k = 2638; std::pow(10.0, k / 1000.0) < nyquist; ++k)
        out.push_back({std::min(std::pow(10.0, (k + 0.5) / 1000), nyquist),
                       std::pow(10.0, k / 1000.0),
                       std::min(std::pow(10.0, (k + 1) / 1000.0), nyquist)});
    return out;
}

// psd needs at least one bin, so the empty result of minutePsd must not be passed in.
double bandMean(const std::vector<double>& psd, int rate, const Band& band) {
    // Integrate the piecewise constant density from the lower edge to the upper, bin by bin.
    const double nyquist = rate / 2.0;
    double integral = 0;
    // Rounding up reaches the bin that holds the upper edge: for 433.5 to 434.51 Hz, bin 434 gives
    // 1 Hz and bin 435 the last 0.01 Hz.
    const auto last = std::min(psd.size() - 1, std::size_t(std::ceil(band.upper)));
    for (auto k = std::size_t(std::floor(band.lower)); k <= last; ++k) {
        const double from = std::max({band.lower, double(k) - 0.5, 0.0});
        const double to = std::min({band.upper, double(k) + 0.5, nyquist});
        if (to > from) integral += psd[k] * (to - from);
    }
    return integral / (band.upper - band.lower);
}

} // namespace reference
