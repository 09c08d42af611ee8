// Members handed out to threads in run order; each one's entry checked, then computed if need be.
#include "analysis/ltsa/fill.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace haru {

namespace {

// Brings members' cache entries up to date by checking each index and computing the averages anew
// when it is not current. updateLtsaEntry does this for one member. fillLtsaCache lists a job for
// each member reaching the span, then lets its threads, the calling one included, take jobs by a
// shared counter. Both check with loadLtsaEntry and an empty sink, and compute through
// computeLtsaEntry. Jobs point into the caller's runs, which must stay unchanged until the call
// returns. Threads share atomic counters, a stop flag and, under a mutex, the failure to report.
struct Job {
    const ChannelRun* run;
    LtsaGeometry geometry;
    MemberSpan span;
};

// The end is exclusive, so a member in which no average starts gives 0.
uint64_t averagesOf(const MemberSpan& span) {
    return span.endAverage - span.firstAverage;
}

} // namespace

bool computeLtsaEntry(AverageComputer& computer, const ChannelRun& run, const MemberSpan& span,
                      const LtsaEntryKey& key, LtsaStore& store, const AverageSink& also,
                      Progress* progress, std::string* error) {
    LtsaEntryWriter writer(store, key, computer.geometry(), averagesOf(span));
    const AverageSink sink = [&](const LtsaAverage& average, std::string* sinkError) {
        // The writer comes first, so also sees only averages the entry has accepted. A refusal by
        // either one fails the computation.
        return writer.add(average, sinkError) && (!also || also(average, sinkError));
    };
    std::string text;
    // The writer is finished only after the whole member was computed. After a failure some pieces
    // may be in the store, but this call has written no index for them.
    if (computer.compute(run, span, sink, progress, &text) && writer.finish(&text)) return true;
    *error = run.members[span.member].name + ": " + text;
    return false;
}

bool updateLtsaEntry(const ChannelRun& run, std::size_t member, const LtsaSettings& settings,
                     LtsaStore& store, std::string* error) {
    LtsaGeometry geometry;
    if (!checkTiledRun(run, error) || !ltsaGeometry(settings, run.sampleRate, &geometry, error))
        return false;
    const MemberSpan span = memberSpan(geometry, run, member);
    // With no average starting in the member there is nothing to keep, so this succeeds without an
    // entry being stored.
    if (averagesOf(span) == 0) return true;
    const LtsaEntryKey key = ltsaEntryKey(settings, geometry, run, span);
    switch (loadLtsaEntry(store, key, geometry, averagesOf(span), 0, {}, error)) {
    case EntryLoad::Loaded:
        return true;
    case EntryLoad::Failed:
        return false;
    case EntryLoad::Missing:
    // With an empty sink no record is delivered, so loadLtsaEntry reports faults as Missing;
    // Broken is listed to complete the switch and would be handled alike.
    case EntryLoad::Broken:
        break;
    }
    AverageComputer computer(geometry);
    return computeLtsaEntry(computer, run, span, key, store, {}, nullptr, error);
}

// Reuses a computer only when rate, transform size and average length all agree. The computers are
// held by pointer, so a reference returned earlier stays valid as the list grows.
AverageComputer& AverageComputers::forGeometry(const LtsaGeometry& g) {
    for (const auto& computer : computers_)
        if (computer->geometry().sampleRate == g.sampleRate && computer->geometry().fft == g.fft &&
            computer->geometry().averageFrames == g.averageFrames)
            return *computer;
    return *computers_.emplace_back(std::make_unique<AverageComputer>(g));
}

bool fillLtsaCache(const std::vector<ChannelRun>& runs, const LtsaSettings& settings, double from,
                   double to, LtsaStore& store, int threads, Progress* progress, std::string* error,
                   LtsaFillSummary* summary) {
    std::vector<Job> jobs;
    uint64_t frames = 0;
    for (const ChannelRun& run : runs) {
        LtsaGeometry geometry;
        if (!ltsaGeometry(settings, run.sampleRate, &geometry, error)) return false;
        for (std::size_t m = 0; m < run.members.size(); ++m) {
            const MemberSpan span = memberSpan(geometry, run, m);
            if (!spanReaches(run, span, from, to)) continue;
            jobs.push_back({&run, geometry, span});
            frames += span.readTo - span.readFrom;
        }
    }
    // The total is set before any thread starts. It counts the frames of members that turn out to
    // be current too, which is why those are advanced in one step below.
    if (progress != nullptr) progress->setTotal(frames);

    std::atomic<std::size_t> next{0}, computed{0}, current{0};
    std::atomic<bool> stop{false};
    std::mutex failure;
    std::size_t failedAt = std::numeric_limits<std::size_t>::max();
    std::string firstError;
    const auto work = [&] {
        // One set per thread, so computers are reused from job to job without locking.
        AverageComputers computers;
        // The flag is looked at between jobs only; a member already being worked on when another
        // fails is carried through.
        while (!stop) {
            // The atomic increment gives each job to exactly one thread. Jobs start in list order
            // but may end in another.
            const std::size_t i = next++;
            if (i >= jobs.size()) return;
            const Job& job = jobs[i];
            const LtsaEntryKey key = ltsaEntryKey(settings, job.geometry, *job.run, job.span);
            std::string text;
            bool ok = true;
            try {
                switch (
                    loadLtsaEntry(store, key, job.geometry, averagesOf(job.span), 0, {}, &text)) {
                case EntryLoad::Loaded:
                    ++current;
                    if (progress != nullptr) progress->advance(job.span.readTo - job.span.readFrom);
                    break;
                case EntryLoad::Failed:
                    ok = false;
                    break;
                case EntryLoad::Missing:
                case EntryLoad::Broken:
                    ok = computeLtsaEntry(computers.forGeometry(job.geometry), *job.run, job.span,
                                          key, store, {}, progress, &text);
                    computed += ok ? 1 : 0;
                    break;
                }
            } catch (const std::bad_alloc&) {
                // Caught inside the thread's own function, since an exception leaving a
                // std::thread ends the whole program.
                ok = false;
                text = job.run->members[job.span.member].name +
                       ": Not enough memory for its long-term averages.";
            }
            if (!ok) {
                const std::lock_guard lock(failure);
                // Several threads may fail before all have stopped, and the earliest job's text
                // wins: if job 7 fails first and job 3, still running, fails later, job 3 is
                // reported.
                if (i < failedAt) failedAt = i, firstError = text;
                stop = true;
            }
        }
    };
    // At least one thread and no more than there are jobs: 8 threads for 3 jobs become 3, and 0
    // threads become 1. With no jobs the single worker returns at once.
    const std::size_t count = std::min<std::size_t>(std::size_t(std::max(1, threads)),
                                                    std::max<std::size_t>(1, jobs.size()));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does the work of the first.
    for (std::size_t t = 1; t < count; ++t)
        pool.emplace_back(work);
    work();
    // After the joins no other thread is left, so failedAt and firstError can be read without the
    // lock.
    for (std::thread& thread : pool)
        thread.join();
    // Filled in on failure as well, with the members finished up to then.
    if (summary != nullptr) *summary = {computed, current};
    if (failedAt != std::numeric_limits<std::size_t>::max()) {
        *error = firstError;
        return false;
    }
    return true;
}

} // namespace haru
