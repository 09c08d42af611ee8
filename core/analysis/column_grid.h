// The picture's levels: one column per pixel of the plot's width, one row per pixel of its
// height. Transforms arrive in time order; a column averages the power of the transforms whose
// centres fall in it, or, when none does, shows the transform nearest to it. Only the grid and
// one column in progress are kept.
#pragma once

#include <cstdint>
#include <vector>

namespace haru {

// Levels at or below this power (re full scale) show as kFloorDb.
inline constexpr double kFloorPower = 1e-20;
inline constexpr double kFloorDb = -200;

class ColumnGrid {
  public:
    // frameCount: samples of the stretch the columns share out evenly.
    ColumnGrid(int columns, int rows, int fft, uint64_t frameCount);

    // Adds one transform's power per bin (fft / 2 + 1 values) centred at sample `centre`.
    void add(double centre, const float* power);
    // Completes the columns after the last transform; call once after the last add.
    void finish();

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Level in dB of a column (0 = earliest) and row (0 = lowest frequency).
    float at(int column, int row) const { return levels_[std::size_t(column) * rows_ + row]; }
    const std::vector<float>& levels() const { return levels_; }

  private:
    void reduceToRows(const float* power);
    void storeColumn(int column, const double* rowPower, double divisor);
    void fillColumns(int from, int to, const double* rowPower);

    int columns_, rows_;
    double columnsPerSample_;
    // Row r averages the power of bins firstBin_[r] .. firstBin_[r + 1] - 1 (the bins whose
    // centres lie in its band), or shows the single nearest bin when bins are fewer than rows.
    std::vector<int> firstBin_, endBin_;
    std::vector<float> levels_;
    std::vector<double> rowPower_; // the transform being added, per row
    std::vector<double> sum_;      // the column in progress
    std::vector<double> previous_; // the previous transform, per row
    double previousCentre_ = 0;
    int column_ = -1; // column in progress, -1 before the first transform
    int count_ = 0;
};

} // namespace haru
