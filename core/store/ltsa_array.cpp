// Planning the rows from the runs' geometry alone, then each member's averages into its rows on
// a thread of its own.
#include "store/ltsa_array.h"

#include "analysis/column_grid.h"
#include "analysis/ltsa/power_code.h"
#include "base/fail_with.h"
#include "base/number_text.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>

namespace haru {

// Lays out the rows of an array of levels and then fills them. planLtsaArray goes through the runs
// in time order and gives each member a block of consecutive rows, with a row of effort 0 where a
// gap precedes a run; it reads no samples. fillLtsaArray takes that plan with the same runs and
// settings, brings the store up to date if there is one, and has threads decode stored pieces or
// compute averages. Both ways go through the same power codes and the same putCodes. Threads write
// to `levels` without a lock, as members own separate rows.
bool planLtsaArray(const std::vector<ChannelRun>& runs, const LtsaSettings& settings, double from,
                   double to, LtsaArrayPlan* plan, std::string* error) {
    *plan = {};
    if (runs.empty()) return failWith(error, "There are no recordings in the span.");
    // Indexes are sorted instead of the runs, because the plan names runs by their place in the
    // caller's vector. Runs with equal starts keep the caller's order.
    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&runs](std::size_t a, std::size_t b) {
        return runs[a].startTime < runs[b].startTime;
    });
    // The geometry comes from the first run that gives rows, so a run with no average in the span
    // may have another rate.
    bool first = true;
    double lastEnd = 0;
    for (const std::size_t r : order) {
        const ChannelRun& run = runs[r];
        LtsaGeometry g;
        std::string text;
        if (!checkTiledRun(run, &text) || !ltsaGeometry(settings, run.sampleRate, &g, &text))
            return failWith(error, "The recordings from " + formatUtc(run.startTime) + ": " + text);
        bool any = false;
        for (std::size_t m = 0; m < run.members.size(); ++m) {
            const MemberSpan span = memberSpan(g, run, m);
            uint64_t k = span.firstAverage;
            // An average belongs to the span by its start alone. With starts at 0, 10, 20 and 30 s
            // and a span from 5 to 25, the first loop stops at average 1 and the second at 3,
            // which gives 2 rows; the average that began at 0 is left out though it reaches past
            // 5.
            while (k < span.endAverage && frameTime(run, g.averageStart(k)) < from)
                ++k;
            const uint64_t firstInSpan = k;
            while (k < span.endAverage && frameTime(run, g.averageStart(k)) < to)
                ++k;
            if (k == firstInSpan) continue;
            if (first) {
                plan->geometry = g;
                first = false;
            } else if (g.sampleRate != plan->geometry.sampleRate || g.fft != plan->geometry.fft) {
                return failWith(error, "The recordings in the span are at " +
                                           numberText(plan->geometry.sampleRate) + " Hz and at " +
                                           numberText(g.sampleRate) + " Hz (from " +
                                           formatUtc(run.startTime) +
                                           "); an array holds the bins of one rate, so give a "
                                           "span of one rate.");
            }
            // A break before the run's first averages: a row of nothing where the last ended.
            if (!any && !plan->times.empty() &&
                frameTime(run, g.averageStart(firstInSpan)) > lastEnd) {
                // If the last average ended at 100 and this run's first starts at 160, the row
                // gets time 100; a start at exactly 100 adds none. Effort 0 is the mark by which
                // fillLtsaArray knows such a row.
                plan->times.push_back(lastEnd);
                plan->efforts.push_back(0);
            }
            any = true;
            // The row number is taken after a gap's row was added and before the member's own, so
            // it points at the member's first average.
            plan->members.push_back({r, span, firstInSpan, k - firstInSpan, plan->times.size()});
            for (uint64_t a = firstInSpan; a < k; ++a) {
                const uint64_t start = g.averageStart(a), length = g.averageLength(a, run.frames);
                plan->times.push_back(frameTime(run, start));
                plan->efforts.push_back(float(double(length) / g.sampleRate));
                lastEnd = frameTime(run, start + length);
            }
        }
    }
    // Without rows the geometry was never set, so this must return before the bins are worked out.
    if (plan->times.empty())
        return failWith(error, "No average starts between " + formatUtc(from) + " and " +
                                   formatUtc(to) + ".");
    for (int k = 0; k < plan->geometry.bins(); ++k)
        plan->frequencies.push_back(k * plan->geometry.binWidth());
    return true;
}

bool fillLtsaArray(const std::vector<ChannelRun>& runs, const LtsaArrayPlan& plan,
                   const LtsaSettings& settings, const Calibration& calibration, LtsaStore* store,
                   int threads, float* levels, LtsaFillSummary* summary, std::string* error,
                   const LtsaFillSummary* filledBefore) {
    const std::size_t columns = plan.columns();
    // Gap rows here; every member's rows by the thread that fills them, so that the pages of a
    // large array are first touched on many threads.
    for (std::size_t row = 0; row < plan.rows(); ++row)
        if (plan.efforts[row] == 0) std::fill_n(levels + row * columns, columns, kNoLevel);
    // hardware_concurrency may return 0 when the number is not known, hence the floor of 1.
    const unsigned count =
        threads > 0 ? unsigned(threads) : std::max(1u, std::thread::hardware_concurrency());
    // The end of a span is exclusive, so a second is added for the last row's average to fall
    // inside it. Both calls need a plan with rows, which every successful planLtsaArray gives.
    const double from = plan.times.front(), to = plan.times.back() + 1;
    // Stays empty when there is neither a store nor an earlier fill. Passing it as the summary
    // makes fillLtsaCache list unreadable members instead of failing on them.
    LtsaFillSummary filled;
    if (filledBefore != nullptr)
        filled = *filledBefore;
    else if (store != nullptr &&
             !fillLtsaCache(runs, settings, from, to, *store, int(count), nullptr, error, &filled))
        return false;
    // dB of a power as its code and of the calibration's factor per bin, so that a level is a
    // lookup and a sum: 10 log10(p × f) = 10 log10 p + 10 log10 f, floored at kFloorPower.
    static const std::vector<double> codeDb = [] {
        // One more than the largest code, so that this code is itself an index. The table does not
        // depend on the calibration and is built once per process.
        std::vector<double> db(std::size_t(kMaxPowerCode) + 1);
        for (std::size_t code = 0; code < db.size(); ++code)
            db[code] = 10 * std::log10(std::max(double(powerOfCode(uint16_t(code))), kFloorPower));
        return db;
    }();
    const double floorDb = 10 * std::log10(kFloorPower);
    // A stored power of 0.001 is -30 dB and a factor of 100 adds 20, giving -10 dB. A factor of 0
    // gives minus infinity here, which putCodes raises to floorDb.
    std::vector<double> factorDb(columns);
    for (std::size_t k = 0; k < columns; ++k)
        factorDb[k] = 10 * std::log10(calibration.powerFactorAt(plan.frequencies[k]));
    // Average a of the member's run into its row, from the codes the store keeps.
    const auto putCodes = [&](const LtsaArrayPlan::Member& m, uint64_t a, const uint16_t* codes) {
        // Pieces and whole members can hold averages that the plan leaves out, and these are
        // dropped here. For a member with firstAverage 100, count 50 and row 7, average 120 goes
        // to row 27, while 99 and 150 are ignored. The check also keeps writes within the member's
        // own rows.
        if (a < m.firstAverage || a >= m.firstAverage + m.count) return;
        float* row = levels + (m.row + (a - m.firstAverage)) * columns;
        for (std::size_t k = 0; k < columns; ++k)
            row[k] = float(std::max(codeDb[codes[k]] + factorDb[k], floorDb));
    };
    // Computed powers are rounded to codes first, as record does for an entry, so that the levels
    // equal those read from a store.
    const auto put = [&](const LtsaArrayPlan::Member& m, uint64_t a, std::span<const float> power,
                         std::vector<uint16_t>& codes) {
        codes.resize(power.size());
        for (std::size_t k = 0; k < power.size(); ++k)
            codes[k] = powerCode(power[k]);
        putCodes(m, a, codes.data());
    };
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    // Guards `failures`.
    std::mutex mutex;
    std::string firstError;
    // A separate copy to add to: `filled.failures` is read by all threads without the mutex and so
    // must not change while they run.
    std::vector<LtsaFailure> failures = filled.failures;
    const auto work = [&] {
        AverageComputers computers;
        ReadBuffers& buffers = threadReadBuffers();
        // Kept across averages so that its memory is reused.
        std::vector<uint16_t> codes;
        for (std::size_t i; !stop && (i = next++) < plan.members.size();) {
            const LtsaArrayPlan::Member& m = plan.members[i];
            const ChannelRun& run = runs[m.run];
            if (std::any_of(filled.failures.begin(), filled.failures.end(),
                            [&](const LtsaFailure& f) {
                                return f.run == m.run && f.member == m.span.member;
                            }))
                continue;
            std::string text;
            bool done = false;
            // Errors are not asked for here, since an entry that cannot be opened or decoded is no
            // failure: the member is computed instead.
            if (store != nullptr) {
                OpenEntry entry;
                const LtsaEntryKey key = ltsaEntryKey(settings, plan.geometry, run, m.span);
                if (openLtsaEntry(*store, key, plan.geometry,
                                  m.span.endAverage - m.span.firstAverage, 0, plan.times[m.row], to,
                                  &entry, nullptr) == EntryLoad::Loaded) {
                    done = true;
                    for (std::size_t p = 0; done && p < entry.pieces.size(); ++p) {
                        // Records are numbered from the member's first average, not from the
                        // run's: with firstAverage 1000 in the span and a piece whose firstRecord
                        // is 256, its record 3 is average 1259.
                        const uint64_t a = m.span.firstAverage + entry.pieces[p].firstRecord;
                        // One piece that does not decode clears `done` and ends both loops; the
                        // member is then computed whole, which writes again the rows already
                        // filled.
                        done = decodeLtsaPiece(entry, p, buffers, nullptr);
                        for (std::size_t r = 0; done && r < entry.pieces[p].entry.records; ++r)
                            putCodes(m, a + r, buffers.records.codes.data() + r * columns);
                    }
                }
            }
            if (!done) { // no store, or the entry was lost since the fill: computed here
                // The sink is not told an average's number, so it counts from the start of the
                // member's span, not of the planned rows; putCodes drops those before and after
                // them.
                uint64_t a = m.span.firstAverage;
                done = computers.forGeometry(plan.geometry)
                           .compute(
                               run, m.span,
                               [&](const LtsaAverage& average, std::string*) {
                                   put(m, a++, average.power, codes);
                                   return true;
                               },
                               nullptr, &text);
                if (!done) {
                    const std::lock_guard lock(mutex);
                    failures.push_back({m.run, m.span.member, text});
                    // Reading can fail halfway, with some rows already written, so all of the
                    // member's rows are cleared.
                    float* rows = levels + m.row * columns;
                    std::fill(rows, rows + m.count * columns, kNoLevel);
                }
            }
        }
    };
    std::vector<std::jthread> pool;
    // The calling thread works too: 8 threads for 3 members start 2 here.
    for (unsigned t = 1; t < std::min<std::size_t>(count, plan.members.size()); ++t)
        pool.emplace_back(work);
    work();
    // Destroying the jthreads joins them, which must happen before `failures` is touched without
    // the mutex.
    pool.clear();
    // std::unique removes only neighbouring duplicates, so the sort must come first; it also gives
    // run order.
    std::sort(failures.begin(), failures.end(), [](const LtsaFailure& a, const LtsaFailure& b) {
        return std::pair(a.run, a.member) < std::pair(b.run, b.member);
    });
    failures.erase(std::unique(failures.begin(), failures.end(),
                               [](const LtsaFailure& a, const LtsaFailure& b) {
                                   return a.run == b.run && a.member == b.member;
                               }),
                   failures.end());
    // The counts are those of the store's fill, or 0 without one, while the failures also include
    // members that could not be read here.
    if (summary != nullptr) {
        *summary = filled;
        summary->failures = std::move(failures);
    }
    return true;
}

} // namespace haru
