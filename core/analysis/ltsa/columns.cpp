// Sharing averages out among the columns and their bins among the rows.
#include "analysis/ltsa/columns.h"

#include "analysis/column_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace haru {

namespace {

// Turns a stream of averages into a grid of levels, with NaN standing for no value. add reduces an
// average's bins to row powers and passes them to addRows, which a caller may also use directly
// with rows reduced elsewhere. addRows credits the time covered, adds the powers to the column
// holding the average's middle, and copies them into columns it spans that have nothing of their
// own. One column at a time is summed; moving to another commits its mean. The grid holds power
// until finish converts it to dB, so finish comes last.
constexpr float kNothing = std::numeric_limits<float>::quiet_NaN();

} // namespace

LtsaColumns::LtsaColumns(const LtsaAxes& axes, Calibration calibration)
    : axes_(axes), calibration_(std::move(calibration)),
      columnSeconds_((axes.to - axes.from) / axes.columns),
      levels_(std::size_t(axes.columns) * std::size_t(axes.rows), kNothing),
      count_(std::size_t(axes.columns)), covered_(std::size_t(axes.columns)),
      effort_(std::size_t(axes.columns)), rowPower_(std::size_t(axes.rows)),
      sum_(std::size_t(axes.rows)), rowCount_(std::size_t(axes.rows)) {}

// Searches the few maps made so far and adds one for a new pair of rate and transform size.
// Growing a deque at its end leaves references valid, so rows handed out earlier can still be in
// use.
const FrequencyRows& LtsaColumns::rowsFor(double sampleRate, int fft) {
    for (const FrequencyRows& rows : rowMaps_)
        if (rows.sampleRate() == sampleRate && rows.fft() == fft) return rows;
    return rowMaps_.emplace_back(axes_.frequency, axes_.rows, sampleRate, fft, calibration_);
}

// Each row is divided by its own count, because rows that were NaN in an average were not summed.
// Clearing covered_ marks that the column now has averages of its own in place of a repeated one.
void LtsaColumns::commit() {
    if (column_ < 0) return;
    float* out = &levels_[std::size_t(column_) * std::size_t(axes_.rows)];
    for (std::size_t r = 0; r < sum_.size(); ++r)
        out[r] = rowCount_[r] > 0 ? float(sum_[r] / rowCount_[r]) : kNothing;
    count_[std::size_t(column_)] = columnCount_;
    covered_[std::size_t(column_)] = false;
    column_ = -1;
}

void LtsaColumns::addToColumn(int column, uint64_t count, std::span<const double> rowPower) {
    if (column != column_) {
        commit();
        column_ = column;
        columnCount_ = count_[std::size_t(column)];
        // A column met before (an earlier average arriving late) carries on from its mean.
        const float* before = &levels_[std::size_t(column) * std::size_t(axes_.rows)];
        for (std::size_t r = 0; r < sum_.size(); ++r) {
            // A column that only repeats an average has a count of 0, so its copied values are
            // dropped here and do not enter the mean. Otherwise the sum is rebuilt: a mean of 2
            // over 3 averages becomes 6, and adding one of 6 gives 12 / 4 = 3.
            const bool carried = columnCount_ > 0 && !std::isnan(before[r]);
            sum_[r] = carried ? double(before[r]) * columnCount_ : 0.0;
            rowCount_[r] = carried ? columnCount_ : 0;
        }
    }
    // A single NaN would spoil a row's sum for good, so such rows are passed over and their counts
    // left as they are.
    for (std::size_t r = 0; r < sum_.size(); ++r)
        if (!std::isnan(rowPower[r])) {
            sum_[r] += rowPower[r] * count;
            rowCount_[r] += count;
        }
    columnCount_ += count;
}

// Tests the span first to spare the reduction of averages that would be left out; addRows tests
// again for callers that come to it directly.
void LtsaColumns::add(const LtsaAverage& average) {
    if (!reaches(average)) return;
    rowsFor(average.sampleRate, average.fft).reduce(average.power, rowPower_);
    addRows(average, rowPower_);
}

void LtsaColumns::addRows(const LtsaAverage& average, std::span<const double> rowPower) {
    if (!reaches(average)) return;
    const double start = average.startTime, end = start + double(average.effort);
    added_ += average.count;
    // In column units from the span's start.
    const double first = (start - axes_.from) / columnSeconds_;
    const double last = (end - axes_.from) / columnSeconds_;
    const int columns = axes_.columns;

    // Column numbers are clamped to the plot before they become integers.
    const auto column = [columns](double at) { return int(std::clamp(at, -1.0, double(columns))); };
    // Gives each column touched its share of the average's time. From 1.25 to 3.5 in column units,
    // columns 1, 2 and 3 get 0.75, 1 and 0.5 of a column's seconds.
    for (int c = std::max(0, column(std::floor(first))); c < column(std::ceil(last)); ++c)
        effort_[std::size_t(c)] +=
            (std::min(last, c + 1.0) - std::max(first, double(c))) * columnSeconds_;

    const double middle = (first + last) / 2;
    // An average across the edge of the plot may have its middle outside; it then joins no
    // column's mean, though its time and its repeats still count.
    if (middle >= 0 && middle < columns)
        addToColumn(int(std::floor(middle)), average.count, rowPower);

    // Columns whose middles lie in the average and that no average's middle fell in repeat it.
    const int coverFrom = std::max(0, column(std::ceil(first - 0.5)));
    // Column c has its middle at c + 0.5, and the end is exclusive. From 1.25 to 3.5 this gives
    // columns 1 and 2; column 3, whose middle is exactly at 3.5, is left to an average starting
    // there.
    const int coverTo = column(std::ceil(last - 0.5));
    for (int c = coverFrom; c < coverTo; ++c) {
        const auto at = std::size_t(c);
        // The column in progress is tested by number because count_ learns of it only at commit.
        // Of several averages over one middle, the first to arrive is kept.
        if (c == column_ || count_[at] > 0 || covered_[at]) continue;
        covered_[at] = true;
        float* out = &levels_[at * std::size_t(axes_.rows)];
        for (std::size_t r = 0; r < rowPower.size(); ++r)
            out[r] = float(rowPower[r]);
    }
}

// The last column exists only in the sums until it is committed. A second call would take
// logarithms of dB values. The floor keeps a power of zero from becoming minus infinity.
void LtsaColumns::finish() {
    commit();
    for (float& value : levels_)
        if (!std::isnan(value))
            value = float(10 * std::log10(std::max(double(value), kFloorPower)));
}

// Overlapping averages can add up to more than the column: two of 7 s within a 10 s column make
// 1.4, shown as 1.
double LtsaColumns::effort(int column) const {
    return std::min(1.0, effort_[std::size_t(column)] / columnSeconds_);
}

} // namespace haru
