// haru timeline: a deployment's coverage, its continuous runs and the gaps and overlaps between
// them, as text or one JSON object per member.
#include "base/amount_text.h"
#include "commands.h"
#include "deployment/timeline_records.h"
#include "deployment/unreadable_places.h"
#include "deployment_options.h"
#include "metadata_option.h"
#include "recordings/time_text.h"
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace haru_tool {

namespace {

// The flags are bound to these fields when the command is added, and the parser fills them in
// before runTimeline reads them.
struct TimelineOptions {
    DeploymentOptions deployment;
    std::string metadata;
    bool json = false;
    // In text mode this lists the members under their runs; in JSON mode it is passed on as
    // inPlace and decides where unreadable files go.
    bool files = false;
    bool quiet = false;
};

// Only a count of exactly 1 takes the singular, so zero reads "0 gaps".
std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string kindText(const haru::Run& run) {
    return haru::formatRateAndChannels(run.sampleRate, run.channels);
}

// Writes by length, so the text is never treated as a format string. Output may still sit in the
// stdout buffer, so true does not prove it was delivered; runTimeline flushes to find out.
bool printLine(const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
           std::fputc('\n', stdout) != EOF;
}

bool printJson(const haru::Deployment& d, bool inPlace) {
    for (const std::string& record : haru::timelineRecords(d, inPlace))
        if (!printLine(record)) return false;
    return true;
}

// Builds the one-line totals. Breaks that are only a change of format count as neither gap nor
// overlap.
std::string summary(const haru::Deployment& d) {
    size_t gaps = 0, overlaps = 0;
    double gapSeconds = 0, overlapSeconds = 0;
    for (const haru::Break& b : d.breaks()) {
        if (b.kind == haru::BreakKind::Gap) {
            ++gaps;
            gapSeconds += b.seconds;
        } else if (b.kind == haru::BreakKind::Overlap) {
            ++overlaps;
            // An overlap carries negative seconds, so subtracting builds a positive total: -2 and
            // -3 give 5.
            overlapSeconds -= b.seconds;
        }
    }
    const double span = d.endTime() - d.startTime();
    const double recorded = d.recordedSeconds();
    char coverage[32];
    // Share of the span from first start to last end that was recorded: 3000 s in a 3600 s span
    // gives "83.33 %". A zero span would divide by zero, so it is shown as 100 %.
    std::snprintf(coverage, sizeof coverage, "%.2f %%", span > 0 ? 100 * recorded / span : 100.0);
    std::string text = plural(d.members().size(), "file", "files") + " from " +
                       haru::formatUtc(d.startTime()) + " to " + haru::formatUtc(d.endTime()) +
                       " (" + haru::formatDuration(span) + "), " + haru::formatDuration(recorded) +
                       " recorded (" + coverage + "), " + plural(gaps, "gap", "gaps") +
                       (gaps ? " (" + haru::formatDuration(gapSeconds) + ")" : "") + ", " +
                       plural(overlaps, "overlap", "overlaps") +
                       (overlaps ? " (" + haru::formatDuration(overlapSeconds) + ")" : "");
    const size_t untimed =
        static_cast<size_t>(std::count_if(d.unreadable().begin(), d.unreadable().end(),
                                          [](const haru::Unreadable& u) { return u.noStartTime; }));
    // Untimed files are a subset of the unreadable ones, so this unsigned subtraction cannot wrap.
    // Unlike gaps and overlaps, both counts are left out when zero.
    if (const size_t damaged = d.unreadable().size() - untimed; damaged > 0)
        text += ", " + plural(damaged, "unreadable file", "unreadable files");
    if (untimed > 0)
        text += ", " + plural(untimed, "file without a start time", "files without a start time");
    return text;
}

// b.run is the index of the run that follows the break, so it must be at least 1.
std::string breakLine(const haru::Deployment& d, const haru::Break& b) {
    const haru::Run& before = d.runs()[b.run - 1];
    const haru::Run& after = d.runs()[b.run];
    // Runs hold consecutive members, so the one just before a run's first member closes the
    // previous run. If the second run starts at member 3, the files named are members 2 and 3.
    const std::string between = "between " + d.members()[after.firstMember - 1].path + " and " +
                                d.members()[after.firstMember].path;
    const std::string change = kindText(before) + " to " + kindText(after);
    char head[96];
    const char* kind = b.kind == haru::BreakKind::Gap       ? "gap"
                       : b.kind == haru::BreakKind::Overlap ? "overlap"
                                                            : "change";
    // The kind is padded to 8 columns, as in printText's run lines, so that the times line up.
    std::snprintf(head, sizeof head, "%-8s %s  ", kind, haru::formatUtc(b.time).c_str());
    if (b.kind == haru::BreakKind::Change) return head + change + "  " + between;
    // The kind already tells the direction, so an overlap's negative seconds are shown as a
    // positive duration.
    return head + haru::formatDuration(std::fabs(b.seconds)) + "  " + between +
           (b.formatChanges ? "  (" + change + ")" : "");
}

// "  DEPLOY.042 (unreadable: TEXT) lies in this gap": a file that could not be read, where its
// name puts it among the members (before member `before`, in time order).
std::string unreadableLine(const haru::Deployment& d, const haru::UnreadablePlace& place) {
    const haru::Unreadable& u = d.unreadable()[place.unreadable];
    const std::vector<haru::Member>& members = d.members();
    std::string where;
    // Both ends are handled first because the last branch indexes members at before - 1 and at
    // before.
    if (place.before == 0) {
        where = "lies before the first recording";
    } else if (place.before == members.size()) {
        where = "lies after the last recording";
    } else {
        const haru::Member& after = members[place.before];
        // Break i stands between runs i and i + 1, so the break ahead of run 2 is breaks()[1]. The
        // run comparison comes first: it ensures after.run is at least 1 before 1 is subtracted.
        const bool gap = after.run != members[place.before - 1].run &&
                         d.breaks()[after.run - 1].kind == haru::BreakKind::Gap;
        where = gap ? "lies in this gap"
                    : "lies between " + members[place.before - 1].path + " and " + after.path;
    }
    return "  " + u.path + " (" + (u.noStartTime ? "without a start time" : "unreadable") + ": " +
           u.error + ") " + where;
}

// Merges breaks, runs, members and unreadable files in one forward pass. The break and place
// cursors never go back, so both lists must be in time order.
bool printText(const haru::Deployment& d, bool listFiles) {
    if (!printLine(summary(d))) return false;
    const std::vector<haru::UnreadablePlace> places = haru::unreadablePlaces(d);
    auto place = places.begin();
    // The unreadable files that lie before member `before`.
    const auto printUnreadable = [&](size_t before) {
        // The cursor is shared by all calls, so each place is printed once, by the first call
        // whose limit reaches it.
        for (; place != places.end() && place->before <= before; ++place)
            if (!printLine(unreadableLine(d, *place))) return false;
        return true;
    };
    size_t nextBreak = 0;
    for (size_t r = 0; r < d.runs().size(); ++r) {
        while (nextBreak < d.breaks().size() && d.breaks()[nextBreak].run == r)
            if (!printLine(breakLine(d, d.breaks()[nextBreak++]))) return false;
        const haru::Run& run = d.runs()[r];
        // Places ahead of the run's first member come after the break line and before the run
        // line, so "this gap" refers to the gap printed just above.
        if (!printUnreadable(run.firstMember)) return false;
        char line[256];
        std::snprintf(line, sizeof line, "%-8s %s  %s  %s  %s", "run",
                      haru::formatUtc(run.startTime).c_str(),
                      haru::formatUtc(run.endTime()).c_str(),
                      plural(run.memberCount, "file", "files").c_str(), kindText(run).c_str());
        if (!printLine(line)) return false;
        const size_t end = run.firstMember + run.memberCount;
        // A place equal to end belongs to the break before the next run, so it is held back. With
        // first member 3 and 4 files, end is 7: places up to 6 print here and 7 waits, unless this
        // is the last run.
        if (!listFiles) {
            // Inside the run, in the order of their places; the last run's are after it too.
            if (!printUnreadable(r + 1 == d.runs().size() ? end : end - 1)) return false;
            continue;
        }
        for (size_t m = run.firstMember; m < end; ++m) {
            if (m > run.firstMember && !printUnreadable(m)) return false;
            const haru::Member& member = d.members()[m];
            std::snprintf(line, sizeof line, "  %-6s %s  %s  %s  ", "file",
                          haru::formatUtc(member.facts.startTime).c_str(),
                          haru::formatUtc(member.facts.endTime()).c_str(),
                          plural(member.facts.frames, "frame", "frames").c_str());
            // The path is appended outside the fixed buffer, so a long one is not cut off.
            if (!printLine(line + member.path)) return false;
        }
        if (r + 1 == d.runs().size() && !printUnreadable(end)) return false;
    }
    return true;
}

// Metadata is resolved first, so a failure there returns its status before the deployment is read.
int runTimeline(const TimelineOptions& options) {
    int status = kExitSuccess;
    const std::optional<haru::DeploymentMetadata> metadata =
        metadataFrom(options.metadata, &status);
    if (!metadata) return status;
    const haru::Deployment d = readDeployment(options.deployment, options.quiet);
    const std::string heading = haru::metadataHeading(*metadata);
    // The heading belongs to text output only. An empty deployment skips printText, leaving at
    // most the heading.
    const bool written = options.json ? printJson(d, options.files)
                                      : ((heading.empty() || printLine(heading)) &&
                                         (d.empty() || printText(d, options.files)));
    // The flush is tested first so that it runs even after a failed write, and it exposes errors
    // that buffering had hidden. It also puts the timeline out ahead of the reports below.
    if (std::fflush(stdout) != 0 || !written) {
        report("(standard output)", "Cannot write the timeline.");
        return kExitFileFailed;
    }
    for (const haru::Unreadable& u : d.unreadable())
        report(u.path, u.error);
    if (d.empty()) {
        report("", haru::kNoRecordingsText);
        return kExitFileFailed;
    }
    // One unreadable file is enough for a failing exit status, even though the timeline of the
    // others was printed.
    return d.unreadable().empty() ? kExitSuccess : kExitFileFailed;
}

} // namespace

Command addTimelineCommand(CLI::App& parent) {
    // Parsing happens after this function returns and writes through references to these fields,
    // so they live on the heap. The returned callback holds a copy of the pointer, which keeps
    // them alive until the command runs.
    auto options = std::make_shared<TimelineOptions>();
    CLI::App* app = parent.add_subcommand(
        "timeline", "A deployment's coverage: its continuous runs, gaps and overlaps");
    app->add_flag("--json", options->json,
                  "One JSON object per member per line, in time order; unreadable files after "
                  "(with --files, where their names put them among the members)");
    app->add_flag("--files", options->files,
                  "List every member under its run, and each unreadable file where its name puts "
                  "it");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar");
    addMetadataOption(app, options->metadata);
    addDeploymentOptions(app, options->deployment);
    app->footer(
        "Members are the recordings of any format the tool reads, ordered by start time\n"
        "(their metadata's, or with --name-time their names'). Two are continuous when the\n"
        "later starts within 0.01 s (or one sample) of the earlier's end at the same rate\n"
        "and channel count; the catalogue keeps their headers so that unchanged files are\n"
        "not opened again.");
    return {app, [options] { return runTimeline(*options); }};
}

} // namespace haru_tool
