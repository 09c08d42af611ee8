// Sharing transforms out among the picture's columns and bins among its rows.
#include "analysis/column_grid.h"

#include <algorithm>
#include <cmath>

namespace haru {

// frameCount and rows must be above zero: one is a divisor, the other indexes the last row below.
ColumnGrid::ColumnGrid(int columns, int rows, int fft, uint64_t frameCount,
                       std::vector<FrameRange> gaps)
    : columns_(columns), rows_(rows), columnsPerSample_(double(columns) / double(frameCount)),
      gaps_(std::move(gaps)), firstBin_(rows), endBin_(rows),
      levels_(std::size_t(columns) * rows, float(kFloorDb)), rowPower_(rows), sum_(rows),
      previous_(rows) {
    // The frequency axis runs from 0 to half the rate, that is from bin 0 to bin fft / 2.
    const int half = fft / 2;
    // Band edges are rounded up, so each row ends where the next begins and has at least one bin.
    // With half = 5 and 2 rows, row 0 takes bins 0 to 2 and row 1 bins 3 to 5.
    if (half >= rows) {
        for (int r = 0; r < rows; ++r) {
            firstBin_[r] = int((int64_t(r) * half + rows - 1) / rows);
            endBin_[r] = int((int64_t(r + 1) * half + rows - 1) / rows);
        }
        // The formula gives half as the exclusive end, which would drop the bin at half the rate.
        endBin_[rows - 1] = half + 1;
    } else {
        // Neighbouring rows may repeat a bin: half = 2 over 4 rows gives bins 0, 1, 1, 2.
        for (int r = 0; r < rows; ++r) {
            firstBin_[r] = std::min(half, int(std::lround((r + 0.5) * half / rows)));
            endBin_[r] = firstBin_[r] + 1;
        }
    }
}

ColumnGrid::ColumnGrid(int columns, int rows, const FrequencyAxis& axis, double sampleRate, int fft,
                       uint64_t frameCount, std::vector<FrameRange> gaps)
    : ColumnGrid(columns, rows, fft, frameCount, std::move(gaps)) {
    axisRows_.emplace(axis, rows, sampleRate, fft);
}

void ColumnGrid::reduceToRows(const float* power) {
    if (axisRows_) {
        axisRows_->reduce({power, std::size_t(axisRows_->fft() / 2 + 1)}, rowPower_);
        return;
    }
    for (int r = 0; r < rows_; ++r) {
        double sum = 0;
        for (int k = firstBin_[r]; k < endBin_[r]; ++k)
            sum += power[k];
        // The mean, not the sum, keeps rows that hold one bin more from looking louder.
        rowPower_[r] = sum / (endBin_[r] - firstBin_[r]);
    }
}

// Converts summed power to dB, dividing by the number of transforms in the sum, or by 1 for a
// borrowed one. A null rowPower marks the whole column as without level.
void ColumnGrid::storeColumn(int column, const double* rowPower, double divisor) {
    float* out = &levels_[std::size_t(column) * rows_];
    if (!rowPower) {
        std::fill_n(out, rows_, kNoLevel);
        return;
    }
    // A row above the spectrum (NaN power) has no level.
    for (int r = 0; r < rows_; ++r)
        out[r] = std::isnan(rowPower[r])
                     ? kNoLevel
                     : float(10 * std::log10(std::max(rowPower[r] / divisor, kFloorPower)));
}

// The search finds the first gap ending after x, which needs gaps_ sorted and apart. Ends are
// exclusive: x equal to a gap's end is outside it.
bool ColumnGrid::inGap(double x) const {
    const auto it =
        std::upper_bound(gaps_.begin(), gaps_.end(), x,
                         [](double v, const FrameRange& g) { return v < double(g.end); });
    return it != gaps_.end() && double(it->first) <= x;
}

bool ColumnGrid::gapBetween(double a, double b) const {
    const auto it =
        std::upper_bound(gaps_.begin(), gaps_.end(), a,
                         [](double v, const FrameRange& g) { return v < double(g.end); });
    return it != gaps_.end() && double(it->first) < b;
}

// The gap test comes first, so a column whose middle lies in a gap stays empty however near a
// transform is. On equal distances the earlier neighbour wins.
void ColumnGrid::fillColumn(int column, const Neighbour* before, const Neighbour* after) {
    const double middle = (column + 0.5) / columnsPerSample_;
    if (inGap(middle)) {
        storeColumn(column, nullptr, 1);
        return;
    }
    if (before && gapBetween(before->centre, middle)) before = nullptr;
    if (after && gapBetween(middle, after->centre)) after = nullptr;
    const Neighbour* nearer =
        !before  ? after
        : !after ? before
                 : (middle - before->centre <= after->centre - middle ? before : after);
    storeColumn(column, nearer ? nearer->rowPower : nullptr, 1);
}

// Centres must arrive in ascending order, since a finished column is not reopened. With 100 frames
// over 10 columns, centre 35 falls in column 3; a centre at or past the end is clamped into column
// 9.
void ColumnGrid::add(double centre, const float* power) {
    reduceToRows(power);
    const int column = std::clamp(int(std::floor(centre * columnsPerSample_)), 0, columns_ - 1);
    const Neighbour current{centre, rowPower_.data()};
    if (column_ < 0) {
        for (int c = 0; c < column; ++c)
            fillColumn(c, nullptr, &current);
    } else if (column != column_) {
        // The old column is stored before its sum is cleared below. Going from column 3 to 7 then
        // fills 4 to 6 from the transforms on either side.
        storeColumn(column_, sum_.data(), count_);
        const Neighbour previous{previousCentre_, previous_.data()};
        for (int c = column_ + 1; c < column; ++c)
            fillColumn(c, &previous, &current);
    }
    // Also true for the first transform, as column_ is still -1.
    if (column != column_) {
        std::fill(sum_.begin(), sum_.end(), 0.0);
        count_ = 0;
        column_ = column;
    }
    for (int r = 0; r < rows_; ++r)
        sum_[r] += rowPower_[r];
    ++count_;
    // Replaced only now, because fillColumn above still needed the transform before this one.
    previous_ = rowPower_;
    previousCentre_ = centre;
}

// Stores the column still in progress, which add() does only on moving to a later one, then fills
// the columns after it from the last transform alone.
void ColumnGrid::finish() {
    if (column_ < 0) {
        // No transform at all: nothing to show anywhere.
        std::fill(levels_.begin(), levels_.end(), kNoLevel);
        return;
    }
    storeColumn(column_, sum_.data(), count_);
    const Neighbour previous{previousCentre_, previous_.data()};
    for (int c = column_ + 1; c < columns_; ++c)
        fillColumn(c, &previous, nullptr);
}

// Row 0 can stand for its column because storeColumn gives a column without data kNoLevel in every
// row.
int ColumnGrid::emptyColumns() const {
    int count = 0;
    for (int c = 0; c < columns_; ++c)
        count += !hasLevel(at(c, 0));
    return count;
}

} // namespace haru
