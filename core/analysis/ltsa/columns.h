// The picture's levels, built as averages stream in: one column per pixel of the plot's width over
// the span, one row per pixel of its height. A column shows the mean power of the averages whose
// middles fall in it; a column that no average's middle falls in repeats the average its own
// middle lies in; a column whose middle lies in no average shows nothing (a gap, or time outside
// the recordings). A block of averages (a record standing for `count` of them) counts as that
// many averages at its middle. Only the columns' levels and the column in progress are kept,
// whatever the span's length.
#pragma once

#include "analysis/ltsa/averages.h"
#include "analysis/ltsa/frequency_rows.h"

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace haru {

struct LtsaAxes {
    double from = 0, to = 0; // the span, seconds since 1970 UTC
    FrequencyAxis frequency;
    int columns = 0, rows = 0;
};

class LtsaColumns {
  public:
    // Levels calibrated as given, re full scale by default.
    explicit LtsaColumns(const LtsaAxes& axes, Calibration calibration = {});

    // Adds an average or a block; they come in order of their start times (an earlier one after
    // a later one, as where runs overlap, is merged into its column). Those outside the span are
    // left out.
    void add(const LtsaAverage& average);
    // The same in two steps, the first of which may run on any thread: the mean power of each
    // row (rows() values) of an average by the rows of its rate (made beforehand with rowsFor on
    // the thread that adds), then the average with those rows.
    const FrequencyRows& rowsFor(double sampleRate, int fft);
    void addRows(const LtsaAverage& average, std::span<const double> rowPower);
    // Whether an average lies in the span at all (those that do not are left out).
    bool reaches(const LtsaAverage& average) const {
        return average.startTime + double(average.effort) > axes_.from &&
               average.startTime < axes_.to;
    }

    // Completes the columns after the last average; call once.
    void finish();

    const LtsaAxes& axes() const { return axes_; }
    // Level in dB (the calibration's psdUnit()) of a column (0 = earliest) and row (0 = lowest
    // frequency); NaN where nothing was recorded. Valid after finish().
    float level(int column, int row) const {
        return levels_[std::size_t(column) * std::size_t(axes_.rows) + std::size_t(row)];
    }
    const std::vector<float>& levels() const { return levels_; }
    // The part 0..1 of a column's time that averages stand for.
    double effort(int column) const;
    // The averages added that lie in the span, each of a block counted.
    uint64_t averagesAdded() const { return added_; }

  private:
    void addToColumn(int column, uint64_t count, std::span<const double> rowPower);
    void commit();

    LtsaAxes axes_;
    Calibration calibration_;
    double columnSeconds_;
    std::deque<FrequencyRows>
        rowMaps_;                    // one per sample rate and transform size met (kept in place)
    std::vector<float> levels_;      // mean power until finish(), then dB
    std::vector<uint64_t> count_;    // averages whose middles fell in each column
    std::vector<bool> covered_;      // columns repeating the average they lie in
    std::vector<double> effort_;     // seconds of each column that averages stand for
    std::vector<double> rowPower_;   // the average being added, per row
    std::vector<double> sum_;        // the column in progress, per row
    std::vector<uint64_t> rowCount_; // averages in its sums, per row
    int column_ = -1;                // the column in progress
    uint64_t columnCount_ = 0;
    uint64_t added_ = 0;
};

} // namespace haru
