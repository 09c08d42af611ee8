// Bringing the cache up to date: every member's entry computed once, on as many threads as
// wanted. Members are independent units of work, so the entries are the same to the bit for any
// number of threads, and one member's entry can as well be computed on its own (a Dask task).
#pragma once

#include "analysis/ltsa/averages.h"
#include "analysis/ltsa/cache.h"
#include "analysis/ltsa/entry_key.h"
#include "recordings/progress.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace haru {

// Computes a member's averages into a new entry in the store, handing each also to `also` when
// given. False with a text naming the member in *error.
bool computeLtsaEntry(AverageComputer& computer, const ChannelRun& run, const MemberSpan& span,
                      const LtsaEntryKey& key, LtsaStore& store, const AverageSink& also,
                      Progress* progress, std::string* error);

// One member's entry from nothing but the run and the settings, unless a current one is stored.
bool updateLtsaEntry(const ChannelRun& run, std::size_t member, const LtsaSettings& settings,
                     LtsaStore& store, std::string* error);

// Keeps one AverageComputer per sample rate met, for a thread that computes members of runs of
// different rates.
class AverageComputers {
  public:
    AverageComputer& forGeometry(const LtsaGeometry& geometry);

  private:
    std::vector<std::unique_ptr<AverageComputer>> computers_;
};

struct LtsaFillSummary {
    std::size_t computed = 0; // members whose entries were computed
    std::size_t current = 0;  // members whose entries were current
};

// Brings the entries of the members whose averages reach into [from, to) up to date, on
// `threads` threads (at least 1). The runs' geometries must be valid for the settings. Progress
// counts the frames of the members computed. False with the text of the first failing member in
// run order.
bool fillLtsaCache(const std::vector<ChannelRun>& runs, const LtsaSettings& settings, double from,
                   double to, LtsaStore& store, int threads, Progress* progress, std::string* error,
                   LtsaFillSummary* summary = nullptr);

} // namespace haru
