// Members' stored records read ahead on several threads, for a drawing that adds them in order:
// each piece is read, decompressed and reduced to the picture's rows on a worker, and handed over
// in the members' order, a bounded number of pieces ahead.
#pragma once

#include "analysis/ltsa/columns.h"
#include "store/ltsa_store.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace haru {

struct StoredMember {
    LtsaEntryKey key;
    LtsaGeometry geometry;
    uint64_t averages = 0;
};

class ParallelLoad {
  public:
    // Begins reading the members' records of `level` that reach into the columns' span, reduced
    // by the columns' rows (made here for every geometry), on `threads` threads (0: one a core).
    ParallelLoad(LtsaStore& store, std::vector<StoredMember> members, int level,
                 LtsaColumns& columns, int threads);
    ~ParallelLoad(); // stops the workers
    ParallelLoad(const ParallelLoad&) = delete;
    ParallelLoad& operator=(const ParallelLoad&) = delete;

    using Add = std::function<void(const LtsaAverage& record, std::span<const double> rows)>;
    // The next member's entry, as loadLtsaEntry would load it, its records handed to `add` in
    // order (Loaded; Missing before any record, Broken after some, with *problem).
    EntryLoad next(const Add& add, std::string* problem);

  private:
    struct Task; // a piece to read
    struct Done; // a piece read: its records' times and rows, or why not
    void work();

    LtsaStore& store_;
    std::vector<StoredMember> members_;
    int level_;
    std::size_t rows_;
    std::vector<const FrequencyRows*> rowsOf_; // a member's rows
    std::vector<OpenEntry> entries_;
    std::vector<EntryLoad> opened_;
    std::vector<std::string> problems_;
    std::vector<Task> tasks_;
    std::vector<std::size_t> firstTask_;       // of each member
    std::vector<std::unique_ptr<Done>> slots_; // task t's piece goes to slot t % size
    std::size_t member_ = 0;                   // the next member handed over
    std::size_t taken_ = 0;                    // tasks handed over
    std::size_t claimed_ = 0;                  // tasks given to workers
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable ready_, free_;
    std::vector<std::jthread> workers_;
};

} // namespace haru
