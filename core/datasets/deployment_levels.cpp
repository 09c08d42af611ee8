// Days planned (current ones left alone), their minutes computed in parts on a pool of threads,
// and each day assembled and written by the thread that finishes its last part.
#include "datasets/deployment_levels.h"

#include "analysis/minute_levels.h"
#include "base/number_text.h"
#include "datasets/day_file.h"
#include "datasets/level_percentiles.h"
#include "datasets/period_percentiles.h"
#include "deployment/parallel.h"
#include "levels/deployment_runs.h"
#include "recordings/output_directory.h"
#include "recordings/output_file.h"
#include "recordings/recording.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace haru {

namespace {

// Forwards a part's progress and counts it, so that what a failed part left uncounted can be
// made up.
class PartProgress final : public Progress {
  public:
    explicit PartProgress(Progress& to) : to_(to) {}
    // The total is set once for the days together by writeLevelDays, and parts on several threads
    // add to it. A part that set its own total or position would overwrite what the others have
    // counted, so only advances pass through.
    void setTotal(uint64_t) override {}
    void set(uint64_t) override {}
    void advance(uint64_t units) override {
        done_ += units;
        to_.advance(units);
    }
    uint64_t done() const { return done_; }

  private:
    Progress& to_;
    uint64_t done_ = 0;
};

// A day being made: the levels of its minutes, filled in part by part.
struct DayWork {
    const LevelsDay* day = nullptr;
    std::string key;
    bool replacing = false; // a file made otherwise stands at the path
    std::size_t parts = 0;
    // Set to `parts` before the pool starts and counted down once per part, computed or skipped.
    // The thread that takes it from 1 to 0 finishes the day.
    std::atomic<std::size_t> partsLeft{0};
    // Atomic so that run() can look at it without the mutex. The text in `error` is written under
    // the mutex and read once the pool is done.
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::optional<MinuteLevels> levels; // made as large as the day by the first part done
    std::string error;                  // the first failure

    // exchange returns the previous value, so only the first caller stores its text. Later
    // failures of the same day are dropped.
    void fail(std::string text) {
        const std::lock_guard lock(mutex);
        if (!failed.exchange(true)) error = std::move(text);
    }

    // Copies a part's minutes, which begin `offset` minutes into the day, into the day's levels.
    void take(const MinuteLevels& part, std::size_t offset) {
        // Parts of one day wait for each other while copying; parts of other days have their own
        // mutex and do not.
        const std::lock_guard lock(mutex);
        // The first part to finish, not the earliest in the day, triggers the allocation, so a day
        // with no part done yet holds no memory for levels.
        if (!levels) levels = emptyMinutes(part, day->firstMinute, std::size_t(day->minutes));
        placeMinutes(*levels, part, offset);
    }
};

// Does not own its day: the DayWork belongs to writeLevelDays and must outlive the pool's work.
struct Part {
    DayWork* work;
    DayPart part;
};

// Why the day cannot be computed as one file: its runs change their sample rate.
std::optional<std::string> rateProblem(const Deployment& deployment, const LevelsDay& day) {
    // Only runs that overlap the day count. With overlapping runs at 48000, 48000 and 96000 Hz,
    // the first sets the rate, the second agrees, and the message names the start and first
    // recording of the third.
    const Run* first = nullptr;
    for (const Run& run : deployment.runs()) {
        if (!runOverlaps(run, day.from(), day.to())) continue;
        if (first == nullptr) {
            first = &run;
        } else if (run.sampleRate != first->sampleRate) {
            return "The sample rate changes from " + numberText(first->sampleRate) + " Hz to " +
                   numberText(run.sampleRate) + " Hz at " + formatUtc(run.startTime) + " (" +
                   deployment.members()[run.firstMember].path +
                   "); the levels of one day are computed at one rate.";
        }
    }
    return std::nullopt;
}

// The extent of the position tags of the members (read from their headers), if any carries one.
std::optional<GeoExtent> taggedPositions(const Deployment& deployment,
                                         const std::vector<std::size_t>& members) {
    std::optional<GeoExtent> extent;
    for (const std::size_t m : members) {
        std::string error;
        const RecordingPtr recording =
            openRecording(deployment.catalogPathOf(deployment.members()[m]), &error);
        // A recording that cannot be opened or has no position is passed over and its error
        // dropped, since the extent only adds to the file's attributes. Null is returned when no
        // member gives a position.
        if (!recording || !recording->info().position) continue;
        const PositionTag& position = *recording->info().position;
        const double lat = position.latitude, lon = position.longitude;
        if (!extent) {
            // The first position is both minimum and maximum. Tags at latitude 10, longitude 20
            // and at latitude 12, longitude 18 end as latitudes 10 to 12 and longitudes 18 to 20.
            extent = GeoExtent{lat, lat, lon, lon};
            continue;
        }
        extent->latitudeMin = std::min(extent->latitudeMin, lat);
        extent->latitudeMax = std::max(extent->latitudeMax, lat);
        extent->longitudeMin = std::min(extent->longitudeMin, lon);
        extent->longitudeMax = std::max(extent->longitudeMax, lon);
    }
    return extent;
}

// True for anything stat can reach, directories included, whereas dayFileIsCurrent accepts regular
// files only.
bool exists(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0;
}

// Shared by the threads of the pool. It holds only references; what changes is kept in each part's
// DayWork, guarded there, or local to run().
class DayWriter {
  public:
    DayWriter(const Deployment& deployment, const LevelsSettings& settings, Progress& progress)
        : deployment_(deployment), settings_(settings), progress_(progress) {}

    void run(const Part& part) {
        DayWork& work = *part.work;
        PartProgress counted(progress_);
        // Once a part has failed the day cannot be written, so its remaining parts skip the
        // computing. A part already under way runs to its end.
        if (!work.failed) {
            std::string error;
            std::optional<MinuteLevels> levels =
                computeDayPart(deployment_, *work.day, settings_, part.part, &error, &counted);
            if (levels) {
                try {
                    // The first take of a day allocates all its minutes, so memory can run out
                    // here. That becomes this day's failure, and the other days go on.
                    work.take(*levels, part.part.offset);
                } catch (const std::bad_alloc&) {
                    work.fail("Not enough memory for the day's levels.");
                }
            } else {
                work.fail(std::move(error));
            }
        }
        const uint64_t milliseconds = part.part.milliseconds;
        // Makes up what the part did not count. If 250000 of 600000 ms were counted before a
        // failure, 350000 are added; a skipped part adds all of its time. The min keeps the
        // unsigned subtraction from wrapping when more was counted than planned.
        progress_.advance(milliseconds - std::min(milliseconds, counted.done()));
        // fetch_sub gives the value before the subtraction, so exactly one thread sees 1. It must
        // come after take or fail: finish then sees the result of each part and can use the levels
        // without the lock. Skipped parts count down too, or the day would never be settled.
        if (work.partsLeft.fetch_sub(1) == 1) finish(work);
    }

  private:
    // Frees the levels on either path, so they are not held until the other days are done.
    void finish(DayWork& work) {
        if (work.failed) {
            work.levels.reset();
            return;
        }
        std::string error;
        if (!writeLevelsDay(deployment_, *work.day, settings_, work.key, *work.levels, &error))
            work.fail(std::move(error));
        work.levels.reset();
    }

    const Deployment& deployment_;
    const LevelsSettings& settings_;
    Progress& progress_;
};

// Reports name the file separately, so a leading path would appear twice: with path "out/a.nc",
// "out/a.nc: disk full" becomes "disk full". Other texts pass unchanged.
std::string withoutPrefix(const std::string& error, const std::string& path) {
    const std::string prefix = path + ": ";
    return error.starts_with(prefix) ? error.substr(prefix.size()) : error;
}

} // namespace

DayPlan planLevelsDay(const Deployment& deployment, const LevelsDay& day,
                      const LevelsSettings& settings, int partMinutes) {
    DayPlan plan;
    // The settings count channels from 1, levelsRuns from 0.
    const std::vector<LevelsRun> runs =
        levelsRuns(deployment, settings.channel - 1, day.from(), day.to());
    // Taken before any early return, because current and failed days also count towards the
    // progress total.
    plan.milliseconds = recordedMilliseconds(runs, day.firstMinute, day.minutes);
    plan.key = dayFileKey(deployment, day, settings);
    // `force` skips the comparison of keys, so even a current file is made again. A current file
    // settles the day before its sample rates are looked at.
    if (!settings.force && dayFileIsCurrent(day.path, plan.key)) {
        plan.outcome = DayOutcome::Current;
        return plan;
    }
    std::optional<std::string> problem =
        day.minutes > 0 ? rateProblem(deployment, day)
                        : "The day holds no minute between the times asked for.";
    if (problem) {
        plan.outcome = DayOutcome::Failed;
        plan.problem = std::move(*problem);
        return plan;
    }
    // The file is known not to be current here, so one that exists has another key or none that
    // can be read. Under `force` this stays false, and forced rewrites are not counted as
    // replaced.
    plan.replacing = !settings.force && exists(day.path);
    plan.parts = dayParts(day, runs, partMinutes);
    return plan;
}

bool writeLevelsDay(const Deployment& deployment, const LevelsDay& day,
                    const LevelsSettings& settings, const std::string& key,
                    const MinuteLevels& levels, std::string* error) {
    DayFileInfo info;
    info.title = "Hybrid millidecade spectra of " + settings.metadata.titleOr(settings.name) +
                 ", " + formatUtcDate(double(day.dayStart));
    const std::vector<std::size_t> members = membersOfDay(deployment, day);
    for (const std::size_t m : members)
        info.sources.push_back(deployment.members()[m].path);
    info.history = settings.history;
    info.key = key;
    info.channel = settings.channel;
    info.dateCreated = settings.dateCreated.empty() ? dateCreatedNow() : settings.dateCreated;
    info.metadata = &settings.metadata;
    // Finding the tags means opening each of the day's recordings, so it is done only when the
    // metadata gives no position.
    if (!settings.metadata.position) info.tagged = taggedPositions(deployment, members);
    // Overwriting is allowed because the plan has already decided that the day is to be made.
    return writeDayFile(day.path, levels, settings.calibration, info, true, error);
}

DayPartResult levelsDayPart(const Deployment& deployment, int64_t dayStart,
                            const LevelsSettings& settings, const std::string& outputPath,
                            int64_t firstMinute, int minutes) {
    DayPartResult result;
    if (dayStart % kDaySeconds != 0) {
        result.outcome = DayOutcome::Failed;
        result.error = "The day does not begin at a UTC midnight.";
        return result;
    }
    const LevelsDay day = levelsDay(dayStart, settings, outputPath);
    try {
        // Only the outcome of this plan is used; the part to compute is built from the arguments.
        // Planning by whole days avoids a needless division into small parts.
        const DayPlan plan = planLevelsDay(deployment, day, settings, kDayMinutes);
        if (plan.outcome != DayOutcome::Written) {
            result.outcome = plan.outcome;
            result.error = plan.problem;
            return result;
        }
        DayPart part;
        // Seconds into the day's window turned into minutes: a part starting 3600 s after
        // day.firstMinute has offset 60. The max keeps an earlier start from becoming a huge
        // unsigned number.
        part.offset = std::size_t(std::max<int64_t>(0, firstMinute - day.firstMinute)) /
                      std::size_t(kMinuteSeconds);
        part.firstMinute = firstMinute;
        part.minutes = minutes;
        result.levels = computeDayPart(deployment, day, settings, part, &result.error);
    } catch (const std::bad_alloc&) {
        result.error = "Not enough memory for the day's levels.";
    }
    // Covers both a null from computeDayPart, which leaves its reason in result.error, and the
    // lack of memory caught above.
    if (!result.levels) result.outcome = DayOutcome::Failed;
    return result;
}

DayOutcome levelsDayFromParts(const Deployment& deployment, int64_t dayStart,
                              const LevelsSettings& settings, const std::string& outputPath,
                              std::span<const DayPartResult> parts, std::string* error) {
    // Failures are looked for in all parts before any Current is accepted, so a failed part wins
    // whatever the order. A part marked Written but without levels counts as failed too.
    for (const DayPartResult& part : parts)
        if (part.outcome == DayOutcome::Failed ||
            (part.outcome == DayOutcome::Written && !part.levels)) {
            *error = part.error.empty() ? "A part of the day's levels is missing." : part.error;
            return DayOutcome::Failed;
        }
    // Past this loop each part is Written and has levels, which the dereference below relies on.
    for (const DayPartResult& part : parts)
        if (part.outcome == DayOutcome::Current) return DayOutcome::Current;
    if (dayStart % kDaySeconds != 0) {
        *error = "The day does not begin at a UTC midnight.";
        return DayOutcome::Failed;
    }
    rememberUmask(); // before the file is created
    const LevelsDay day = levelsDay(dayStart, settings, outputPath);
    try {
        std::vector<MinuteLevels> levels;
        for (const DayPartResult& part : parts)
            levels.push_back(*part.levels);
        const std::optional<MinuteLevels> whole = assembleDay(day, levels, error);
        if (!whole) return DayOutcome::Failed;
        if (!writeLevelsDay(deployment, day, settings, dayFileKey(deployment, day, settings),
                            *whole, error)) {
            *error = withoutPrefix(*error, day.path);
            return DayOutcome::Failed;
        }
    } catch (const std::bad_alloc&) {
        *error = "Not enough memory for the day's levels.";
        return DayOutcome::Failed;
    }
    return DayOutcome::Written;
}

LevelsSummary writeLevelDays(const Deployment& deployment, const std::vector<LevelsDay>& days,
                             const LevelsSettings& settings, unsigned jobs, const Reporter& report,
                             Progress& progress) {
    rememberUmask(); // before any thread creates a file
    LevelsSummary summary;
    // Days start as Failed and change only when found current or written, so a day that is given
    // up early needs no further marking.
    summary.outcomes.assign(days.size(), DayOutcome::Failed);
    std::vector<std::unique_ptr<DayWork>> work(days.size());
    std::vector<Part> parts;
    uint64_t total = 0, settled = 0;
    for (std::size_t d = 0; d < days.size(); ++d) {
        const LevelsDay& day = days[d];
        DayPlan plan = planLevelsDay(deployment, day, settings);
        total += plan.milliseconds;
        if (plan.outcome != DayOutcome::Written) {
            if (plan.outcome == DayOutcome::Current) summary.outcomes[d] = DayOutcome::Current;
            // Reported at once. work[d] stays null for this day, so the loop after the pool does
            // not report it again.
            if (plan.outcome == DayOutcome::Failed) report(day.path, plan.problem);
            // Days that need no computing count as done from the start: with 1000, 2000 and 3000
            // ms planned and the second day current, the total is 6000 and progress begins at
            // 2000.
            settled += plan.milliseconds;
            continue;
        }
        // Held by pointer because the mutex and atomics cannot be moved, and because the parts
        // keep its address.
        auto w = std::make_unique<DayWork>();
        w->day = &day;
        w->key = std::move(plan.key);
        w->replacing = plan.replacing;
        w->parts = plan.parts.size();
        for (const DayPart& part : plan.parts)
            parts.push_back({w.get(), part});
        w->partsLeft = w->parts;
        work[d] = std::move(w);
    }
    progress.setTotal(total);
    progress.advance(settled);

    DayWriter writer(deployment, settings, progress);
    // Parts are handed out one at a time, so threads can work on different parts of one day or on
    // different days.
    forEachChunk(parts.size(), 1, jobs, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p)
            writer.run(parts[p]);
    });

    // Back on the calling thread, in the order of `days`, so failures and file names come out in
    // that order whichever day finished first.
    for (std::size_t d = 0; d < days.size(); ++d) {
        if (work[d]) {
            if (work[d]->failed) {
                report(days[d].path, withoutPrefix(work[d]->error, days[d].path));
            } else {
                summary.outcomes[d] = DayOutcome::Written;
                summary.replaced += work[d]->replacing ? 1 : 0;
            }
        }
        switch (summary.outcomes[d]) {
        case DayOutcome::Written:
            ++summary.written;
            summary.files.push_back(days[d].path);
            break;
        case DayOutcome::Current:
            ++summary.current;
            // Current files are listed beside the new ones, so `files` names each day that has a
            // usable result.
            summary.files.push_back(days[d].path);
            break;
        case DayOutcome::Failed:
            ++summary.failed;
            break;
        }
    }
    return summary;
}

// A file that cannot be read or records no key is simply not current; the reason is dropped and
// the day is made again.
bool dayFileIsCurrent(const std::string& path, const std::string& key) {
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
    std::string error;
    const std::optional<std::string> recorded = readDayFileKey(path, &error);
    return recorded && *recorded == key;
}

bool dayFileIsCurrent(const Deployment& deployment, const LevelsDay& day,
                      const LevelsSettings& settings) {
    return dayFileIsCurrent(day.path, dayFileKey(deployment, day, settings));
}

DayOutcome levelsForDay(const Deployment& deployment, int64_t dayStart,
                        const LevelsSettings& settings, const std::string& outputPath,
                        std::string* error, Progress* progress) {
    if (dayStart % kDaySeconds != 0) {
        *error = "The day does not begin at a UTC midnight.";
        return DayOutcome::Failed;
    }
    const std::vector<LevelsDay> days = {levelsDay(dayStart, settings, outputPath)};
    NoProgress none;
    const LevelsSummary summary = writeLevelDays(
        deployment, days, settings, 1,
        [&](const std::string&, const std::string& text) { *error = text; },
        progress != nullptr ? *progress : none);
    return summary.outcomes.front();
}

bool writeDeploymentPercentiles(const std::vector<LevelsDay>& days,
                                const std::vector<DayOutcome>& outcomes, const std::string& name,
                                const LevelsOutput& output, const Reporter& report) {
    const PercentileFiles paths = percentileFiles(output.directory, output.prefix, output.by);
    const std::string& table = paths.table;
    std::vector<std::string> files;
    std::vector<int64_t> present;
    // Current days count as much as newly written ones. The title takes its range from the first
    // and last day kept, so `days` must be in date order.
    for (std::size_t d = 0; d < days.size() && d < outcomes.size(); ++d) {
        if (outcomes[d] == DayOutcome::Failed) continue;
        files.push_back(days[d].path);
        present.push_back(days[d].dayStart);
    }
    if (files.empty()) {
        report(table, "No day files to take percentiles of.");
        return false;
    }
    const std::string from = formatUtcDate(double(present.front()));
    const std::string to = formatUtcDate(double(present.back()));
    const std::string title =
        name + ", " + from + (from == to ? "" : " to " + to) + ": percentiles of one-minute levels";
    std::string error;
    if (!writeLevelPercentiles(files, table, paths.picture, title, &error)) {
        // No file is named here because the error text already begins with the one concerned.
        report("", error);
        return false;
    }
    if (output.by != PercentilePeriod::none &&
        !writePeriodPercentiles(files, paths.periods, output.by, &error)) {
        report("", error);
        return false;
    }
    // Of 30 days with 28 files, 2 are reported as left out. This is a note only: the percentiles
    // are written and the result is still true.
    const std::size_t failed = days.size() - files.size();
    if (failed > 0)
        report(table, "The percentiles leave out the " + std::to_string(failed) +
                          (failed == 1 ? " day" : " days") + " that failed.");
    return true;
}

LevelsSummary deploymentLevels(const Deployment& deployment, const LevelsSettings& settings,
                               const LevelsOutput& output, unsigned jobs, const Reporter& report,
                               Progress& progress) {
    LevelsSummary nothing;
    // Sets a run that never began apart from one in which every day failed.
    nothing.refused = true;
    const std::vector<LevelsDay> days =
        levelsDays(deployment, settings, output.directory, output.prefix);
    // Checked before the output directory is made, so a refused run leaves no new directory
    // behind.
    if (const auto refusal = levelsRefusal(deployment, settings, days)) {
        report("", *refusal);
        return nothing;
    }
    std::string problem;
    const std::unique_ptr<OutputDirectory> made = OutputDirectory::make(output.directory, &problem);
    if (!made) {
        report(output.directory, problem);
        return nothing;
    }

    LevelsSummary summary = writeLevelDays(deployment, days, settings, jobs, report, progress);
    // A failure here is recorded apart from the days' outcomes, and the day files stay in place.
    if (output.percentiles)
        summary.percentilesFailed =
            !writeDeploymentPercentiles(days, summary.outcomes, settings.name, output, report);
    return summary;
}

} // namespace haru
