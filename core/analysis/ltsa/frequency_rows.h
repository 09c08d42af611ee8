// The picture's frequency axis and the bins of a spectrum that each of its rows shows.
#pragma once

#include "analysis/calibration.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace haru {

struct FrequencyAxis {
    double low = 0, high = 0; // Hz at the bottom and the top edge
    bool logarithmic = false; // low > 0 then
    // The frequency a fraction 0..1 of the way up, and the way up of a frequency.
    double at(double fraction) const;
    double fractionOf(double frequency) const;
};

// Checks the ends a picture's frequency axis is given (unset ones come from the recordings): each a
// frequency of 0 Hz or more, the lowest below the highest, and above 0 on a logarithmic axis.
// False with a text naming the end in *error.
bool validateFrequencyRange(const std::optional<double>& fmin, const std::optional<double>& fmax,
                            bool logarithmic, std::string* error);

// Row r (0 = lowest) covers the frequencies from at(r / rows) to at((r + 1) / rows) and shows the
// mean power of the bins whose centres lie in it, or, when none does, the bin nearest to the
// row's middle; rows above the spectrum's highest bin show nothing. Each bin's power is calibrated
// at its centre frequency before it is averaged.
class FrequencyRows {
  public:
    FrequencyRows(const FrequencyAxis& axis, int rows, double sampleRate, int fft,
                  const Calibration& calibration = {});
    double sampleRate() const { return sampleRate_; }
    int fft() const { return fft_; }
    // The mean power of each row's bins into rowPower (rows values); NaN for rows that show
    // nothing.
    void reduce(std::span<const float> power, std::span<double> rowPower) const;

  private:
    double sampleRate_;
    int fft_;
    std::vector<int> firstBin_, endBin_; // endBin_ == firstBin_: the row shows nothing
    std::vector<double> factor_;         // the calibration's power factor per bin
};

} // namespace haru
