// The deployment options, the span options and the scan behind them.
#include "deployment_options.h"
#include "deployment/scan.h"
#include "deployment/unreadable_places.h"
#include "number_options.h"
#include "option_pairs.h"
#include "progress.h"
#include "recordings/time_text.h"
#include "report.h"

#include <cstdio>
#include <filesystem>

namespace haru_tool {

// Carries the command line from bound option structs to a scanned deployment and, where a span is
// asked for, a plan over it. The add functions tie options to fields, so the structs must stay in
// place until parsing is over. planSpanOf builds on readRecordings, which scans through
// readDeployment and then has the unreadable files sorted by the window. The map of gap policies
// serves twice: its keys are the words the parser accepts for --gaps, and spanRequest looks the
// chosen word up in it.
const std::map<std::string, haru::GapPolicy> kGapPolicies = {{"fail", haru::GapPolicy::Fail},
                                                             {"zero", haru::GapPolicy::Fill},
                                                             {"join", haru::GapPolicy::Join}};

void addDeploymentOptions(CLI::App* app, DeploymentOptions& options, const std::string& jobsHelp) {
    app->add_flag("-r,--recursive", options.recursive,
                  "Also take the recordings in the directories below those named");
    app->add_option("--catalog", options.catalog,
                    "The catalogue of headers to use (default: $HARU_CATALOG, else "
                    "${XDG_CACHE_HOME:-~/.cache}/haru/catalog.sqlite)")
        ->type_name("PATH");
    app->add_flag("--no-catalog", options.noCatalog, "Read every header; keep no catalogue");
    app->add_option("-j,--jobs", options.jobs, jobsHelp)
        ->type_name("N")
        ->check(numberCheck(haru::kJobsOption.rule));
    app->add_flag("-v,--verbose", options.verbose,
                  "Say how many files the catalogue knew and how many were opened");
    app->add_option("--name-time", options.nameTime,
                    "Read start times from file names by a pattern such as %Y%m%d_%H%M%S "
                    "(fields %Y %y %m %d %j %H %M %S %f %z, * for any text; UTC unless %z), "
                    "or by the common conventions (auto); a file's metadata comes first")
        ->type_name("PATTERN|auto")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // CLI11 takes an empty string from a validator as acceptance and anything else as
                // the message to show, so a bad pattern stops the command before any file is
                // scanned.
                std::string error;
                return haru::nameTimePatterns(text, &error) ? std::string() : error;
            },
            "", ""));
    app->add_flag("--prefer-name-time", options.preferNameTime,
                  "Where a name's time and the metadata's differ by more than a second, take the "
                  "name's");
    app->add_option("PATH", options.paths, "Recordings, and directories of them")->required();
    declareOptionPairs(app, haru::deploymentOptionPairs());
}

namespace {

// The catalogue the options ask for; empty for none.
std::string catalogPathOf(const DeploymentOptions& options) {
    // --no-catalog wins even when --catalog names a path; the default path is used only when
    // neither is given.
    return options.noCatalog         ? std::string()
           : options.catalog.empty() ? haru::defaultCatalogPath()
                                     : options.catalog;
}

} // namespace

haru::Deployment readDeployment(const DeploymentOptions& options, bool quiet,
                                haru::ScanStats* scanned) {
    haru::ScanSettings settings;
    settings.recursive = options.recursive;
    settings.catalog = catalogPathOf(options);
    settings.jobs = options.jobs;
    settings.report = report;
    std::string error; // the pattern was checked when the options were read
    settings.nameTimes = haru::nameTimePatterns(options.nameTime, &error)
                             .value_or(std::vector<haru::NameTimePattern>{});
    settings.preferNameTime = options.preferNameTime;
    haru::ScanStats stats;
    // The lambda ends the progress bar's life before anything is reported below, so the messages
    // do not run into a bar still being drawn.
    haru::Deployment deployment = [&] {
        ProgressBar progress("reading headers", 0, !quiet);
        return haru::scanDeployment(options.paths, settings, progress, &stats);
    }();
    if (options.verbose) report("", haru::scanStatsText(stats));
    if (scanned) *scanned = stats;
    return deployment;
}

size_t reportUnreadable(const haru::Deployment& d, double from, double to) {
    size_t touching = 0, outside = 0;
    for (const haru::UnreadablePlace& place : haru::unreadablePlaces(d)) {
        const haru::Unreadable& u = d.unreadable()[place.unreadable];
        // With no readable recording there is nothing to lie outside of, so every unreadable file
        // is then reported by name, whatever the window.
        if (!place.touches(from, to) && !d.empty()) {
            ++outside;
            continue;
        }
        report(u.path, u.error);
        ++touching;
    }
    if (outside > 0)
        report("", std::to_string(outside) +
                       (outside == 1 ? " file that could not be read lies"
                                     : " files that could not be read lie") +
                       " outside the time asked for and " + (outside == 1 ? "was" : "were") +
                       " passed over (haru timeline lists them).");
    return touching;
}

bool readRecordings(const DeploymentOptions& options, bool quiet, haru::Deployment* deployment,
                    double from, double to, size_t* touching, haru::ScanStats* stats) {
    *deployment = readDeployment(options, quiet, stats);
    // Reported before the check for an empty deployment, so that when nothing could be read the
    // user sees the reason for each file first. *touching is set on failure too.
    const size_t needed = reportUnreadable(*deployment, from, to);
    if (touching) *touching = needed;
    if (!deployment->empty()) return true;
    report("", haru::kNoRecordingsText);
    return false;
}

void addSpanOptions(CLI::App* app, SpanOptions& options, bool required, bool gaps) {
    CLI::Option* from =
        app->add_option("--from", options.from,
                        "The first sample is the first at or after this time: ISO 8601 such as "
                        "2003-02-14T12:34:56.78Z (UTC unless a zone such as +09:00 is given) or "
                        "seconds since 1970, every decimal kept")
            ->type_name("T");
    CLI::Option* to =
        app->add_option("--to", options.to, "The last sample is the last before this time")
            ->type_name("T");
    // Required ends are each demanded by the parser. Otherwise each needs the other, so --from
    // alone is refused while leaving out both is fine.
    if (required) {
        from->required();
        to->required();
    } else {
        from->needs(to);
        to->needs(from);
    }
    if (!gaps) return;
    CLI::Option* policy =
        app->add_option("--gaps", options.gaps,
                        "Time without recordings: fail (the default: a gap inside the span is "
                        "refused), zero (filled with zeros, as is the span before the first "
                        "recording and after the last, so that the output lasts the span), join "
                        "(the pieces butted together, the output shorter)")
            ->type_name("fail|zero|join")
            ->check(CLI::IsMember(kGapPolicies).description(""));
    // Needing --from is enough, since --from in turn needs --to: --gaps without a span is refused.
    if (!required) policy->needs(from);
}

std::optional<haru::SpanRequest> spanRequest(const SpanOptions& options, std::string* error) {
    // Both ends are made sure of here, which is what lets the window's two times be dereferenced
    // below without a further check.
    if (!options.from || !options.to) {
        *error = "--from and --to go together";
        return std::nullopt;
    }
    haru::SpanRequest request;
    // at() throws for a word that is not a key. The parser's check admits only keys, and the
    // field's initial "fail" is one, so a new default must be added to the map as well.
    request.gaps = kGapPolicies.at(options.gaps);
    // The false leaves the order of the two times unchecked at this point; the request passes them
    // on as they are.
    const std::optional<haru::WindowTimes> window =
        haru::windowTimes(options.from, options.to, false, error);
    if (!window) return std::nullopt;
    request.fromNs = window->from->toNanoseconds();
    request.toNs = window->to->toNanoseconds();
    return request;
}

std::string oneFileRefusal(const std::vector<std::string>& paths) {
    std::error_code ec;
    // The error_code overload does not throw. A path that does not exist is no directory, so it
    // passes as one file and the failure is left to whoever opens it.
    if (paths.size() == 1 && !std::filesystem::is_directory(paths[0], ec)) return {};
    return std::string(paths.size() == 1 ? "a directory holds" : "several paths make") +
           " a deployment: give the span to take with --from and --to";
}

std::unique_ptr<PlannedSpan> planSpanOf(const DeploymentOptions& options, bool quiet,
                                        const haru::SpanRequest& request, const std::string& where,
                                        bool gapChoices) {
    // Made on the heap before it is filled, so the deployment keeps one address from planning on,
    // while the caller passes the pointer around.
    auto span = std::make_unique<PlannedSpan>();
    constexpr double kNsPerSecond = 1e9;
    // Seconds in a double are only good to about a tenth of a microsecond for times near 1e9 s.
    // That serves for placing unreadable files; the plan below works from the request's whole
    // nanoseconds.
    if (!readRecordings(options, quiet, &span->deployment,
                        static_cast<double>(request.fromNs) / kNsPerSecond,
                        static_cast<double>(request.toNs) / kNsPerSecond, &span->unreadable))
        return nullptr;
    const haru::Deployment& d = span->deployment;
    std::string error;
    haru::SpanProblem problem{};
    std::optional<haru::SpanPlan> plan = haru::planSpan(d, request, &error, &problem);
    if (!plan) {
        // The hint is added only for a gap, and only for callers whose command offers --gaps;
        // elsewhere it would name an option the user cannot give.
        if (problem == haru::SpanProblem::Gap && gapChoices)
            error += " Give --gaps zero to fill it with zeros or --gaps join to leave it out.";
        report(where, error);
        return nullptr;
    }
    // The notes must be reported before the plan is moved out below. A note that names no file
    // goes under the caller's `where`.
    for (const haru::SpanNote& note : plan->notes)
        report(note.file.empty() ? where : note.file, note.text);
    span->plan = std::move(*plan);
    return span;
}

} // namespace haru_tool
