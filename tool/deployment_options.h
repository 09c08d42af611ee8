// What every command over a deployment takes: the paths, --recursive, the catalogue, the number
// of threads reading headers and the start times in file names; the span between --from and --to;
// and the scan they lead to.
#pragma once

#include "deployment/deployment.h"
#include "deployment/scan.h"
#include "deployment/span.h"
#include "recordings/option_times.h"

#include "report.h"

#include <CLI/CLI.hpp>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace haru_tool {

struct DeploymentOptions {
    std::vector<std::string> paths;
    bool recursive = false;
    std::string catalog;
    bool noCatalog = false;
    unsigned jobs = 0;
    bool verbose = false;
    std::string nameTime; // a pattern, "auto" or "" (see recordings/name_time.h)
    bool preferNameTime = false;
};

// Adds PATH... and the options to the command; -j's help says what the command does at once.
void addDeploymentOptions(CLI::App* app, DeploymentOptions& options,
                          const std::string& jobsHelp = "Headers read at once (default: cores)");

// Reads the deployment, with a progress bar on a terminal unless quiet; catalogue notes are
// reported, and with --verbose how many files came from the catalogue. *stats, when given, tells
// what the scan found, among it the catalogue it could use (none after a refusal, said here).
haru::Deployment readDeployment(const DeploymentOptions& options, bool quiet,
                                haru::ScanStats* stats = nullptr);

// The files that could not be read, where their names put them among the recordings: those whose
// place touches [from, to) are reported, each once (the command needed them: exit status 1), the
// others summed up in one note (not a failure). How many touch.
size_t reportUnreadable(const haru::Deployment& deployment, double from, double to);

// readDeployment, with the unreadable files reported as reportUnreadable reports them for the
// window [from, to) (how many touch it in *touching); false after reporting that there is no
// recording at all.
bool readRecordings(const DeploymentOptions& options, bool quiet, haru::Deployment* deployment,
                    double from = -std::numeric_limits<double>::infinity(),
                    double to = std::numeric_limits<double>::infinity(), size_t* touching = nullptr,
                    haru::ScanStats* stats = nullptr);

// The span of a deployment between --from and --to, and what to do with the gaps inside it.
struct SpanOptions {
    std::optional<std::string> from, to;
    std::string gaps = "fail";
    bool given() const { return from || to; }
};

extern const std::map<std::string, haru::GapPolicy> kGapPolicies;

// Adds --from and --to (required when `required`; otherwise the two go together) and, when
// `gaps`, --gaps.
void addSpanOptions(CLI::App* app, SpanOptions& options, bool required, bool gaps);

// The span the options ask for, or nothing with a usage text in *error (a time that is none of
// the forms read, one end without the other).
std::optional<haru::SpanRequest> spanRequest(const SpanOptions& options, std::string* error);

// The window of --from and --to read into *from and *to (seconds since 1970, every decimal a
// double holds: double or std::optional<double>; an end not given leaves its time as it is),
// refusing a --from not before --to when `ordered`; false with a usage text in *error.
template <class Time>
bool readWindowTimes(const std::optional<std::string>& fromText,
                     const std::optional<std::string>& toText, bool ordered, Time* from, Time* to,
                     std::string* error) {
    const std::optional<haru::WindowTimes> window =
        haru::windowTimes(fromText, toText, ordered, error);
    if (!window) return false;
    if (window->from) *from = window->from->toSeconds();
    if (window->to) *to = window->to->toSeconds();
    return true;
}

// Without --from and --to a command reads one file as it always has: the usage text for paths
// that make a deployment (several, or a directory), or "" for one file.
std::string oneFileRefusal(const std::vector<std::string>& paths);

// A deployment and a span planned in it, for the readers of the span (which keep references to
// both: keep it where it is while they read).
struct PlannedSpan {
    haru::Deployment deployment;
    haru::SpanPlan plan;
    size_t unreadable = 0; // files that could not be read whose place touches the span
    // The exit status of a command that read the span: 1 when files it needed could not be read.
    int status() const { return unreadable > 0 ? kExitFileFailed : kExitSuccess; }
};

// Reads the deployment and plans the span. Unreadable files are reported, and so are the plan's
// notes (those about the span as a whole under `where`); null after reporting why there is no
// span (a gap it will not take is named with the --gaps choices when `gapChoices`).
std::unique_ptr<PlannedSpan> planSpanOf(const DeploymentOptions& options, bool quiet,
                                        const haru::SpanRequest& request, const std::string& where,
                                        bool gapChoices);

} // namespace haru_tool
