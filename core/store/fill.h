// Bringing the cache up to date: every member's entry computed once, on as many threads as
// wanted. Members are independent units of work, so the entries are the same to the bit for any
// number of threads, and one member's entry can as well be computed on its own (a Dask task).
#pragma once

#include "analysis/ltsa/averages.h"
#include "analysis/ltsa/entry_key.h"
#include "base/progress.h"
#include "store/ltsa_store.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace haru {

enum class LtsaWork {
    Done,
    Current, // another thread or process wrote it meanwhile
    Unread,  // the samples could not be read: the member's averages are left out
    Failed,  // the store (or the sink) failed: the work stops
};

// Computes a member's averages into a new entry in the store, handing each also to `also` when
// given, while holding the entry's lock; an entry that another thread or process wrote while this
// one waited for the lock is left as it is (Current; `also` then gets nothing). Unread with the
// reader's text (which names the file) or Failed with a text in *error; either way no entry is
// stored. `replace` computes it whatever is stored (an entry whose pieces were found damaged).
LtsaWork computeLtsaEntry(AverageComputer& computer, const ChannelRun& run, const MemberSpan& span,
                          const LtsaEntryKey& key, LtsaStore& store, const AverageSink& also,
                          Progress* progress, std::string* error, bool replace = false);

// One member's entry from nothing but the run and the settings, unless a current one is stored
// (*computed, when given, tells which). False with a text in *error.
bool updateLtsaEntry(const ChannelRun& run, std::size_t member, const LtsaSettings& settings,
                     LtsaStore& store, std::string* error, bool* computed = nullptr);

// Keeps one AverageComputer per sample rate met, for a thread that computes members of runs of
// different rates.
class AverageComputers {
  public:
    AverageComputer& forGeometry(const LtsaGeometry& geometry);

  private:
    std::vector<std::unique_ptr<AverageComputer>> computers_;
};

// A member whose averages could not be computed, as its samples could not be read.
struct LtsaFailure {
    std::size_t run = 0, member = 0;
    std::string text; // the reader's, naming the file
    bool operator==(const LtsaFailure&) const = default;
};

struct LtsaFillSummary {
    std::size_t computed = 0;          // members whose entries were computed
    std::size_t current = 0;           // members whose entries were current
    std::vector<LtsaFailure> failures; // in run order
};

// The members of the runs whose averages reach into [from, to), as (run, member) pairs in run
// order. The runs' geometries must be valid for the settings.
std::vector<std::pair<std::size_t, std::size_t>>
ltsaMembersReaching(const std::vector<ChannelRun>& runs, const LtsaSettings& settings, double from,
                    double to);

// Brings the entries of the members whose averages reach into [from, to) up to date, on
// `threads` threads (at least 1). The runs' geometries must be valid for the settings. Progress
// counts the frames of the members to compute (those whose entries are not current). A member
// whose samples cannot be read is left without an entry and listed in summary->failures while
// the others are computed; without a summary its text fails the fill. False with a text in
// *error when the store fails (the first failing member's in run order).
bool fillLtsaCache(const std::vector<ChannelRun>& runs, const LtsaSettings& settings, double from,
                   double to, LtsaStore& store, int threads, Progress* progress, std::string* error,
                   LtsaFillSummary* summary = nullptr);

} // namespace haru
