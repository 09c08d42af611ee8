// Bands of the frequency axis, linear or logarithmic, and the bins inside them.
#include "analysis/ltsa/frequency_rows.h"
#include "base/fail_with.h"
#include "base/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace haru {

namespace {

// Bin positions within this of a whole bin count as on it, against rounding of the band edges.
constexpr double kBinTolerance = 1e-9;

} // namespace

bool validateFrequencyRange(const std::optional<double>& fmin, const std::optional<double>& fmax,
                            bool logarithmic, std::string* error) {
    // NaN and infinity fail isfinite, so the comparison of the two ends further down sees finite
    // numbers only. An end that is not set is skipped here and passes.
    for (const auto& [name, value] : {std::pair{"lowest", fmin}, std::pair{"highest", fmax}})
        if (value && !(std::isfinite(*value) && *value >= 0))
            return failWith(error, std::string("The ") + name + " frequency " + numberText(*value) +
                                       " Hz is not a frequency of 0 Hz or more.");
    // On a logarithmic axis the low end is a divisor and goes into a logarithm, so 0 has no place
    // on it.
    if (logarithmic && fmin && *fmin == 0)
        return failWith(error, "A logarithmic frequency axis cannot reach down to 0 Hz; give a "
                               "lowest frequency above 0.");
    // Equal ends are refused too: an axis of no height would make fractionOf divide by zero.
    if (fmin && fmax && !(*fmin < *fmax))
        return failWith(error, "The lowest frequency " + numberText(*fmin) +
                                   " Hz is not below the highest " + numberText(*fmax) + " Hz.");
    return true;
}

// On a logarithmic axis equal steps up multiply by equal ratios: from 10 to 1000 Hz, halfway is 10
// * 100^0.5 = 100 Hz, where a linear axis gives 505 Hz.
double FrequencyAxis::at(double fraction) const {
    return logarithmic ? low * std::pow(high / low, fraction) : low + fraction * (high - low);
}

// The inverse of at(). Nothing is clamped, so a frequency outside the axis gives a fraction below
// 0 or above 1.
double FrequencyAxis::fractionOf(double frequency) const {
    return logarithmic ? std::log(frequency / low) / std::log(high / low)
                       : (frequency - low) / (high - low);
}

FrequencyRows::FrequencyRows(const FrequencyAxis& axis, int rows, double sampleRate, int fft,
                             const Calibration& calibration)
    : sampleRate_(sampleRate), fft_(fft), firstBin_(std::size_t(rows)), endBin_(std::size_t(rows)),
      factor_(std::size_t(fft / 2 + 1)) {
    const double binWidth = sampleRate / fft;
    const int lastBin = fft / 2;
    for (std::size_t k = 0; k < factor_.size(); ++k)
        factor_[k] = calibration.powerFactorAt(double(k) * binWidth);
    for (int r = 0; r < rows; ++r) {
        // Row edges in units of bins. With 1 Hz bins and 5 rows from 0 to 10 Hz, row 0 spans 0 to
        // 2 and takes bins 0 and 1; row 4 spans 8 to 10 and takes 8, 9 and 10.
        const double low = axis.at(double(r) / rows) / binWidth;
        const double high = axis.at(double(r + 1) / rows) / binWidth;
        // Bins low <= k < high; the top row keeps its upper edge. Bin numbers are clamped to the
        // spectrum before they become integers.
        const auto bin = [lastBin](double at) { return int(std::clamp(at, -1.0, lastBin + 1.0)); };
        // An edge that rounding left at 3.0000000001 still starts at bin 3. The upper edge below
        // uses the same tolerance, so neighbouring rows neither share a bin nor leave one out.
        const int first = std::max(0, bin(std::ceil(low - kBinTolerance)));
        const int last =
            std::min(lastBin, r + 1 == rows ? bin(std::floor(high + kBinTolerance))
                                            : bin(std::ceil(high - kBinTolerance)) - 1);
        int& begin = firstBin_[std::size_t(r)];
        int& end = endBin_[std::size_t(r)];
        if (first <= last) {
            begin = first;
            end = last + 1;
        } else if (const int nearest = bin(std::round(axis.at((r + 0.5) / rows) / binWidth));
                   nearest <= lastBin) {
            // Narrow rows, as at the bottom of a logarithmic axis, may hold no bin centre. They
            // borrow one bin, so several rows can show the same one.
            begin = nearest;
            end = begin + 1;
        } else {
            begin = end = 0;
        }
    }
}

void FrequencyRows::reduce(std::span<const float> power, std::span<double> rowPower) const {
    for (std::size_t r = 0; r < firstBin_.size(); ++r) {
        // Must come before the division below, which would divide by a count of zero. NaN keeps
        // "nothing to show" apart from a power of 0.
        if (firstBin_[r] == endBin_[r]) {
            rowPower[r] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        double sum = 0;
        for (int k = firstBin_[r]; k < endBin_[r]; ++k)
            sum += power[std::size_t(k)] * factor_[std::size_t(k)];
        rowPower[r] = sum / (endBin_[r] - firstBin_[r]);
    }
}

} // namespace haru
