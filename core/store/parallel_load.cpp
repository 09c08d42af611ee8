// Headers opened on the workers first, then the pieces of every member in order as tasks, each
// written into a ring of slots that the drawing empties in the same order.
#include "store/parallel_load.h"

#include <algorithm>
#include <atomic>

namespace haru {

// Reads pieces on several threads and hands them over on the caller's thread in task order. The
// constructor opens the headers, numbers the pieces of the loaded members as tasks and starts the
// workers; each worker claims the next task, fills that task's slot and marks it ready, while
// next() waits for the slots in turn and frees them. One mutex guards the counters, the stop flag
// and each slot's task number. next() is to be called once per member, from one thread at a time.
struct ParallelLoad::Task {
    std::size_t member = 0, piece = 0;
};

// Between the claim of a task and the setting of its number here, the slot's other fields belong
// to the claiming worker and are written without the lock; afterwards they belong to next() until
// it empties the slot.
struct ParallelLoad::Done {
    static constexpr std::size_t kEmpty = ~std::size_t(0);
    std::size_t task = kEmpty; // the task whose piece the slot holds once read
    bool ok = true;
    std::string problem;
    std::vector<LtsaAverage> records; // without their power
    std::vector<double> rows;         // rows_ a record
};

ParallelLoad::ParallelLoad(LtsaStore& store, std::vector<StoredMember> members, int level,
                           LtsaColumns& columns, int threads)
    : store_(store), members_(std::move(members)), level_(level),
      rows_(std::size_t(columns.axes().rows)), entries_(members_.size()),
      opened_(members_.size(), EntryLoad::Missing), problems_(members_.size()),
      firstTask_(members_.size() + 1, 0) {
    for (const StoredMember& m : members_)
        rowsOf_.push_back(&columns.rowsFor(m.geometry.sampleRate, m.geometry.fft));
    const std::size_t count =
        threads > 0 ? std::size_t(threads) : std::max(1u, std::thread::hardware_concurrency());
    const double from = columns.axes().from, to = columns.axes().to;
    {
        std::atomic<std::size_t> next{0};
        const auto open = [&] {
            for (std::size_t i; (i = next++) < members_.size();)
                opened_[i] = openLtsaEntry(store_, members_[i].key, members_[i].geometry,
                                           members_[i].averages, level_, from, to, &entries_[i],
                                           &problems_[i]);
        };
        // The caller's thread takes a share too, hence the count from 1. The openers join at the
        // end of this block, so the results are complete before the tasks are listed from them.
        std::vector<std::jthread> openers;
        for (std::size_t t = 1; t < std::min(count, members_.size()); ++t)
            openers.emplace_back(open);
        open();
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
        // A member's tasks run from its own entry up to the next one's. Members with 3 pieces, a
        // missing header and 2 pieces give 0, 3, 3, 5, so the missing one has an empty range.
        firstTask_[i] = tasks_.size();
        if (opened_[i] == EntryLoad::Loaded)
            for (std::size_t p = 0; p < entries_[i].pieces.size(); ++p)
                tasks_.push_back({i, p});
    }
    firstTask_[members_.size()] = tasks_.size();
    for (std::size_t s = 0; s < 4 * count; ++s)
        slots_.push_back(std::make_unique<Done>());
    // Started last, since the workers read the tasks and slots without a lock on the vectors
    // themselves.
    for (std::size_t t = 0; t < std::min(count, tasks_.size()); ++t)
        workers_.emplace_back([this] { work(); });
}

ParallelLoad::~ParallelLoad() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so that a worker about to wait cannot miss the wake-up. A worker
        // busy with a piece finishes it before it joins.
        stop_ = true;
    }
    free_.notify_all();
    workers_.clear();
}

void ParallelLoad::work() {
    ReadBuffers& buffers = threadReadBuffers();
    for (;;) {
        std::size_t t = 0;
        {
            std::unique_lock lock(mutex_);
            // Claims stay within one ring's length of what was handed over, so no two outstanding
            // tasks share a slot. With 8 slots, task 9 goes to slot 1 and can be claimed only once
            // tasks 0 and 1 are handed over.
            free_.wait(lock, [&] {
                return stop_ || claimed_ >= tasks_.size() || claimed_ < taken_ + slots_.size();
            });
            if (stop_ || claimed_ >= tasks_.size()) return;
            t = claimed_++;
        }
        // The slot's last piece was handed over before this task could be claimed; its buffers
        // are filled again in place.
        Done& done = *slots_[t % slots_.size()];
        done.records.clear();
        done.rows.clear();
        done.problem.clear();
        const Task& task = tasks_[t];
        const FrequencyRows& rows = *rowsOf_[task.member];
        const OpenEntry& entry = entries_[task.member];
        done.records.reserve(entry.pieces[task.piece].entry.records);
        done.rows.reserve(entry.pieces[task.piece].entry.records * rows_);
        std::string error;
        bool sinkFailed = false;
        done.ok = readLtsaPiece(
            entry, task.piece, buffers,
            [&](const LtsaAverage& record, std::string*) {
                LtsaAverage meta = record;
                meta.power = {};
                done.records.push_back(meta);
                // Rows are appended for each record, so record r begins at r * rows_, where next()
                // looks for it.
                done.rows.resize(done.rows.size() + rows_);
                rows.reduce(record.power, {done.rows.data() + done.rows.size() - rows_, rows_});
                return true;
            },
            &error, &done.problem, &sinkFailed);
        {
            const std::lock_guard lock(mutex_);
            done.task = t;
        }
        ready_.notify_one();
    }
}

EntryLoad ParallelLoad::next(const Add& add, std::string* problem) {
    const std::size_t i = member_++;
    if (opened_[i] != EntryLoad::Loaded) {
        if (problem != nullptr) *problem = problems_[i];
        return opened_[i];
    }
    EntryLoad failed = EntryLoad::Loaded;
    for (std::size_t t = firstTask_[i]; t < firstTask_[i + 1]; ++t) {
        Done& done = *slots_[t % slots_.size()];
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return done.task == t; });
        }
        if (failed == EntryLoad::Loaded && !done.ok) {
            if (problem != nullptr) *problem = done.problem;
            // A failure in the first piece means nothing has reached add yet, so the member counts
            // as Missing; later ones make it Broken.
            failed = t == firstTask_[i] ? EntryLoad::Missing : EntryLoad::Broken;
        }
        if (failed == EntryLoad::Loaded) // else the member's other pieces are let go
            for (std::size_t r = 0; r < done.records.size(); ++r)
                add(done.records[r], {done.rows.data() + r * rows_, rows_});
        {
            const std::lock_guard lock(mutex_);
            // Done for failed members as well: without it the window would stop moving and the
            // workers would wait for good.
            done.task = Done::kEmpty;
            ++taken_;
        }
        free_.notify_one();
    }
    return failed;
}

} // namespace haru
