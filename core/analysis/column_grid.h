// The picture's levels: one column per pixel of the plot's width, one row per pixel of its
// height. Transforms arrive in time order; a column averages the power of the transforms whose
// centres fall in it, or, when none does, shows the transform nearest to it that it reaches
// without crossing a gap. A column without a transform whose middle lies in a gap, or that
// reaches none, has no level. Only the grid and one column in progress are kept.
#pragma once

#include "analysis/ltsa/frequency_rows.h"
#include "analysis/spectrogram.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace haru {

// Levels at or below this power (re full scale) show as kFloorDb.
inline constexpr double kFloorPower = 1e-20;
inline constexpr double kFloorDb = -200;
// The level of a column with no samples to show (a gap).
inline constexpr float kNoLevel = std::numeric_limits<float>::quiet_NaN();
inline bool hasLevel(float level) {
    return !std::isnan(level);
}

class ColumnGrid {
  public:
    // frameCount: samples of the stretch the columns share out evenly; gaps: its frames without
    // samples, in order and apart.
    ColumnGrid(int columns, int rows, int fft, uint64_t frameCount,
               std::vector<FrameRange> gaps = {});
    // The rows over `axis` instead of 0 to half the rate (FrequencyRows' bands of bins); rows
    // above the spectrum have no level.
    ColumnGrid(int columns, int rows, const FrequencyAxis& axis, double sampleRate, int fft,
               uint64_t frameCount, std::vector<FrameRange> gaps = {});

    // Adds one transform's power per bin (fft / 2 + 1 values) centred at sample `centre`.
    void add(double centre, const float* power);
    // Completes the columns after the last transform; call once after the last add.
    void finish();

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Level in dB of a column (0 = earliest) and row (0 = lowest frequency), or kNoLevel.
    float at(int column, int row) const { return levels_[std::size_t(column) * rows_ + row]; }
    const std::vector<float>& levels() const { return levels_; }
    // Columns without a level.
    int emptyColumns() const;

  private:
    // A transform a column without one of its own may show.
    struct Neighbour {
        double centre;
        const double* rowPower;
    };
    void reduceToRows(const float* power);
    void storeColumn(int column, const double* rowPower, double divisor);
    // A column no transform falls in: the nearer of the neighbours it reaches (either may be
    // null), or no level.
    void fillColumn(int column, const Neighbour* before, const Neighbour* after);
    // Whether a gap holds sample position x, or lies (in part) between positions a < b.
    bool inGap(double x) const;
    bool gapBetween(double a, double b) const;

    int columns_, rows_;
    double columnsPerSample_;
    std::vector<FrameRange> gaps_;
    // Row r averages the power of bins firstBin_[r] .. firstBin_[r + 1] - 1 (the bins whose
    // centres lie in its band), or shows the single nearest bin when bins are fewer than rows.
    std::vector<int> firstBin_, endBin_;
    std::optional<FrequencyRows> axisRows_; // bands of an axis of its own, when given
    std::vector<float> levels_;
    std::vector<double> rowPower_; // the transform being added, per row
    std::vector<double> sum_;      // the column in progress
    std::vector<double> previous_; // the previous transform, per row
    double previousCentre_ = 0;
    int column_ = -1; // column in progress, -1 before the first transform
    int count_ = 0;
};

} // namespace haru
