// Members' entries checked first, then those to compute handed out to threads in run order.
#include "store/fill.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace haru {

namespace {

// Finds the members whose averages reach into a span, and computes the entries the store lacks.
// fillLtsaCache turns runs into Jobs, drops those whose entries load, and lets its threads take
// the rest by a shared counter; each passes its job to computeLtsaEntry, which feeds an
// AverageComputer's output to an LtsaEntryWriter under the entry's lock. updateLtsaEntry does the
// same for a single member. What the threads share is the two atomics and, under one mutex, the
// failure lists and counts.
struct Job {
    std::size_t run;
    LtsaGeometry geometry;
    MemberSpan span;
};

// The end is exclusive: a span from average 3 to 7 holds 4.
uint64_t averagesOf(const MemberSpan& span) {
    return span.endAverage - span.firstAverage;
}

uint64_t framesOf(const MemberSpan& span) {
    return span.readTo - span.readFrom;
}

// The members whose averages reach into [from, to), with their geometries.
bool jobsReaching(const std::vector<ChannelRun>& runs, const LtsaSettings& settings, double from,
                  double to, std::vector<Job>* jobs, std::string* error) {
    for (std::size_t r = 0; r < runs.size(); ++r) {
        LtsaGeometry geometry;
        // The geometry depends on the run's sample rate, so one serves all of the run's members; a
        // rate that does not fit the settings ends the search.
        if (!ltsaGeometry(settings, runs[r].sampleRate, &geometry, error)) return false;
        for (std::size_t m = 0; m < runs[r].members.size(); ++m) {
            const MemberSpan span = memberSpan(geometry, runs[r], m);
            if (spanReaches(runs[r], span, from, to)) jobs->push_back({r, geometry, span});
        }
    }
    return true;
}

} // namespace

LtsaWork computeLtsaEntry(AverageComputer& computer, const ChannelRun& run, const MemberSpan& span,
                          const LtsaEntryKey& key, LtsaStore& store, const AverageSink& also,
                          Progress* progress, std::string* error, bool replace) {
    // Declared before the writer and so released after it is destroyed: the lock covers the check,
    // the computing and the commit.
    const EntryLock lock(store, key);
    // Looked at again under the lock, as the caller's own check was made without it. With `also`
    // the check is skipped, since the averages must be computed to be handed on.
    if (!also && !replace &&
        loadLtsaEntry(store, key, computer.geometry(), averagesOf(span), 0, {}, error) ==
            EntryLoad::Loaded)
        return LtsaWork::Current;
    LtsaEntryWriter writer(store, key, computer.geometry(), averagesOf(span));
    bool sinkFailed = false;
    const AverageSink sink = [&](const LtsaAverage& average, std::string* sinkError) {
        // compute returns false both for unreadable samples and for a sink that refused; this flag
        // tells them apart. The writer comes first, so `also` gets only averages the entry has
        // accepted.
        sinkFailed = !(writer.add(average, sinkError) && (!also || also(average, sinkError)));
        return !sinkFailed;
    };
    // Leaving before writer.finish means nothing is committed under the entry's name.
    if (!computer.compute(run, span, sink, progress, error))
        return sinkFailed ? LtsaWork::Failed : LtsaWork::Unread;
    return writer.finish(error) ? LtsaWork::Done : LtsaWork::Failed;
}

bool updateLtsaEntry(const ChannelRun& run, std::size_t member, const LtsaSettings& settings,
                     LtsaStore& store, std::string* error, bool* computed) {
    if (computed != nullptr) *computed = false;
    LtsaGeometry geometry;
    if (!checkTiledRun(run, error) || !ltsaGeometry(settings, run.sampleRate, &geometry, error))
        return false;
    const MemberSpan span = memberSpan(geometry, run, member);
    // A member in which no average falls needs no entry, which counts as success.
    if (averagesOf(span) == 0) return true;
    const LtsaEntryKey key = ltsaEntryKey(settings, geometry, run, span);
    switch (loadLtsaEntry(store, key, geometry, averagesOf(span), 0, {}, error)) {
    case EntryLoad::Loaded:
        return true;
    case EntryLoad::Failed:
        return false;
    case EntryLoad::Missing:
    case EntryLoad::Broken:
        break;
    }
    // Made only now, so that a member whose entry is current costs no computer.
    AverageComputer computer(geometry);
    switch (computeLtsaEntry(computer, run, span, key, store, {}, nullptr, error)) {
    case LtsaWork::Done:
        if (computed != nullptr) *computed = true;
        return true;
    case LtsaWork::Current:
        return true;
    case LtsaWork::Unread:
    case LtsaWork::Failed:
        break;
    }
    return false;
}

// A linear search over the few geometries met. The reference stays valid when the list grows,
// because the vector moves the unique_ptrs and not the computers. There is no lock, so each thread
// needs its own AverageComputers.
AverageComputer& AverageComputers::forGeometry(const LtsaGeometry& g) {
    for (const auto& computer : computers_)
        if (computer->geometry().sampleRate == g.sampleRate && computer->geometry().fft == g.fft &&
            computer->geometry().averageFrames == g.averageFrames)
            return *computer;
    return *computers_.emplace_back(std::make_unique<AverageComputer>(g));
}

std::vector<std::pair<std::size_t, std::size_t>>
ltsaMembersReaching(const std::vector<ChannelRun>& runs, const LtsaSettings& settings, double from,
                    double to) {
    std::vector<Job> jobs;
    std::string error;
    // This can fail only on a geometry, and the caller has promised valid ones, so the text is
    // dropped.
    jobsReaching(runs, settings, from, to, &jobs, &error);
    std::vector<std::pair<std::size_t, std::size_t>> members;
    for (const Job& job : jobs)
        members.emplace_back(job.run, job.span.member);
    return members;
}

bool fillLtsaCache(const std::vector<ChannelRun>& runs, const LtsaSettings& settings, double from,
                   double to, LtsaStore& store, int threads, Progress* progress, std::string* error,
                   LtsaFillSummary* summary) {
    std::vector<Job> reaching;
    if (!jobsReaching(runs, settings, from, to, &reaching, error)) return false;
    // Entries that are current are told by their indexes alone, before any work is counted.
    std::vector<Job> jobs;
    uint64_t frames = 0;
    for (const Job& job : reaching) {
        const ChannelRun& run = runs[job.run];
        switch (loadLtsaEntry(store, ltsaEntryKey(settings, job.geometry, run, job.span),
                              job.geometry, averagesOf(job.span), 0, {}, error)) {
        case EntryLoad::Loaded:
            continue;
        case EntryLoad::Failed:
            return false;
        case EntryLoad::Missing:
        case EntryLoad::Broken:
            jobs.push_back(job);
            frames += framesOf(job.span);
        }
    }
    // Set before the threads start, as they report their progress against it.
    if (progress != nullptr) progress->setTotal(frames);

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::size_t failedAt = std::numeric_limits<std::size_t>::max();
    std::string firstError;
    std::vector<std::pair<std::size_t, std::string>> unread; // by job
    std::size_t writtenElsewhere = 0;                        // while waiting for their locks
    const auto work = [&] {
        AverageComputers computers;
        while (!stop) {
            // Each index is taken once and in rising order, so when job i runs, all jobs before it
            // have been taken too.
            const std::size_t i = next++;
            if (i >= jobs.size()) return;
            const Job& job = jobs[i];
            const ChannelRun& run = runs[job.run];
            std::string text;
            LtsaWork done = LtsaWork::Failed;
            try {
                done = computeLtsaEntry(computers.forGeometry(job.geometry), run, job.span,
                                        ltsaEntryKey(settings, job.geometry, run, job.span), store,
                                        {}, progress, &text);
            } catch (const std::bad_alloc&) {
                // An exception that left a std::thread's function would end the process. `done` is
                // still Failed here, so running out of memory stops the fill.
                text = run.members[job.span.member].name +
                       ": Not enough memory for its long-term averages.";
            }
            if (done == LtsaWork::Done) continue;
            const std::lock_guard lock(mutex);
            if (done == LtsaWork::Current) {
                ++writtenElsewhere;
                continue;
            }
            // Without a summary there is nowhere to list an unreadable member, so it stops the
            // fill like a store failure.
            if (done == LtsaWork::Unread && summary != nullptr) {
                unread.emplace_back(i, std::move(text));
            } else {
                // The lowest index wins, not the first to fail. If job 5 fails before job 3, job 3
                // was already taken and still runs to its end, so its text replaces that of job 5.
                // `stop` only keeps new jobs from being taken.
                if (i < failedAt) failedAt = i, firstError = std::move(text);
                stop = true;
            }
        }
    };
    // The calling thread is one of them: 8 threads for 3 jobs make 3, two of them started below.
    // With no jobs, or `threads` below 1, it is 1.
    const std::size_t count = std::min<std::size_t>(std::size_t(std::max(1, threads)),
                                                    std::max<std::size_t>(1, jobs.size()));
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < count; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
    // The largest size_t stands for no failure. All threads are joined, so the results are read
    // without the mutex.
    if (failedAt != std::numeric_limits<std::size_t>::max()) {
        *error = firstError;
        return false;
    }
    if (summary != nullptr) {
        // The threads add these as they finish; sorting by job index brings back run order.
        std::sort(unread.begin(), unread.end());
        summary->failures.clear();
        for (auto& [i, text] : unread)
            summary->failures.push_back({jobs[i].run, jobs[i].span.member, std::move(text)});
        // With 10 members reaching, 6 jobs, 1 unread and 2 written elsewhere, 6 - 1 - 2 = 3 were
        // computed and 10 - 6 + 2 = 6 were current.
        summary->computed = jobs.size() - unread.size() - writtenElsewhere;
        summary->current = reaching.size() - jobs.size() + writtenElsewhere;
    }
    return true;
}

} // namespace haru
