// The long-term spectral averages of a span as one array of levels, for Python and for netCDF
// files: a row an average (in time order, its start and the seconds it stands for), a column a
// frequency bin, levels in dB of the calibration; and, where the recordings break off, a row of
// NaN at the end of the last average before the break, so that a plot of the rows shows the gap.
// The numbers are the store's, to the bit, whether read from it or computed for the array alone.
#pragma once

#include "analysis/calibration.h"
#include "analysis/channel_run.h"
#include "analysis/ltsa/averages.h"
#include "store/fill.h"
#include "store/ltsa_store.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace haru {

struct LtsaArrayPlan {
    LtsaGeometry geometry;           // of every run in the span
    std::vector<double> times;       // each row's start, seconds since 1970 UTC
    std::vector<float> efforts;      // seconds each row stands for (0 for a gap's row)
    std::vector<double> frequencies; // each column's bin centre, Hz
    // The members whose averages the rows hold: rows row..row + count - 1 are the member's
    // averages firstAverage..firstAverage + count - 1 of its run.
    struct Member {
        std::size_t run = 0;
        MemberSpan span;
        uint64_t firstAverage = 0, count = 0;
        std::size_t row = 0;
    };
    std::vector<Member> members;
    std::size_t rows() const { return times.size(); }
    std::size_t columns() const { return frequencies.size(); }
};

// The rows of the averages that start in [from, to), and their bins. False with a text when the
// settings do not fit a run or the span's runs differ in rate (an array has one frequency axis),
// or when no average starts in the span.
bool planLtsaArray(const std::vector<ChannelRun>& runs, const LtsaSettings& settings, double from,
                   double to, LtsaArrayPlan* plan, std::string* error);

// Fills levels (plan.rows() × plan.columns() floats, row after row) on `threads` threads (0: one
// a core): from the store, computing and storing first what it lacks, or without one computed
// for the array alone. Rows of members whose samples cannot be read are NaN and the members are
// listed in summary->failures. False with a text when the store fails. `filled`, when given, is
// the summary of the store's fill over a span holding the plan's, done already by the caller: the
// store is not filled again, and the members it lists as failed are not tried again.
bool fillLtsaArray(const std::vector<ChannelRun>& runs, const LtsaArrayPlan& plan,
                   const LtsaSettings& settings, const Calibration& calibration, LtsaStore* store,
                   int threads, float* levels, LtsaFillSummary* summary, std::string* error,
                   const LtsaFillSummary* filled = nullptr);

} // namespace haru
