// Sharing transforms out among the picture's columns and bins among its rows.
#include "analysis/column_grid.h"

#include <algorithm>
#include <cmath>

namespace haru {

ColumnGrid::ColumnGrid(int columns, int rows, int fft, uint64_t frameCount)
    : columns_(columns), rows_(rows), columnsPerSample_(double(columns) / double(frameCount)),
      firstBin_(rows), endBin_(rows), levels_(std::size_t(columns) * rows, float(kFloorDb)),
      rowPower_(rows), sum_(rows), previous_(rows) {
    // The frequency axis runs from 0 to half the rate, that is from bin 0 to bin fft / 2.
    const int half = fft / 2;
    if (half >= rows) {
        for (int r = 0; r < rows; ++r) {
            firstBin_[r] = int((int64_t(r) * half + rows - 1) / rows);
            endBin_[r] = int((int64_t(r + 1) * half + rows - 1) / rows);
        }
        endBin_[rows - 1] = half + 1;
    } else {
        for (int r = 0; r < rows; ++r) {
            firstBin_[r] = std::min(half, int(std::lround((r + 0.5) * half / rows)));
            endBin_[r] = firstBin_[r] + 1;
        }
    }
}

void ColumnGrid::reduceToRows(const float* power) {
    for (int r = 0; r < rows_; ++r) {
        double sum = 0;
        for (int k = firstBin_[r]; k < endBin_[r]; ++k)
            sum += power[k];
        rowPower_[r] = sum / (endBin_[r] - firstBin_[r]);
    }
}

void ColumnGrid::storeColumn(int column, const double* rowPower, double divisor) {
    float* out = &levels_[std::size_t(column) * rows_];
    for (int r = 0; r < rows_; ++r)
        out[r] = float(10 * std::log10(std::max(rowPower[r] / divisor, kFloorPower)));
}

void ColumnGrid::fillColumns(int from, int to, const double* rowPower) {
    for (int c = from; c < to; ++c)
        storeColumn(c, rowPower, 1);
}

void ColumnGrid::add(double centre, const float* power) {
    reduceToRows(power);
    const int column = std::clamp(int(std::floor(centre * columnsPerSample_)), 0, columns_ - 1);
    if (column_ < 0) {
        fillColumns(0, column, rowPower_.data());
    } else if (column != column_) {
        storeColumn(column_, sum_.data(), count_);
        // Columns no transform falls in show the nearer of the transforms either side.
        for (int c = column_ + 1; c < column; ++c) {
            const double middle = (c + 0.5) / columnsPerSample_;
            const bool previousNearer = middle - previousCentre_ <= centre - middle;
            storeColumn(c, previousNearer ? previous_.data() : rowPower_.data(), 1);
        }
    }
    if (column != column_) {
        std::fill(sum_.begin(), sum_.end(), 0.0);
        count_ = 0;
        column_ = column;
    }
    for (int r = 0; r < rows_; ++r)
        sum_[r] += rowPower_[r];
    ++count_;
    previous_ = rowPower_;
    previousCentre_ = centre;
}

void ColumnGrid::finish() {
    if (column_ < 0) return;
    storeColumn(column_, sum_.data(), count_);
    fillColumns(column_ + 1, columns_, previous_.data());
}

} // namespace haru
