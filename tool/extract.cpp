// haru extract: the samples between two UTC times of a deployment, wherever the file boundaries
// fall, into one file of any format convert writes.
#include "deployment/extract.h"
#include "channel_list.h"
#include "commands.h"
#include "deployment_options.h"
#include "progress.h"
#include "recordings/time_text.h"
#include "report.h"

#include <cstdio>
#include <map>
#include <memory>

namespace haru_tool {

namespace {

const std::map<std::string, haru::GapPolicy> kGapPolicies = {{"fail", haru::GapPolicy::Fail},
                                                             {"zero", haru::GapPolicy::Fill},
                                                             {"join", haru::GapPolicy::Join}};

struct ExtractOptions {
    DeploymentOptions deployment;
    std::string from, to;
    std::string gaps = "fail";
    std::string channels;
    std::string output;
    bool overwrite = false;
    bool quiet = false;
};

int usage(const std::string& text) {
    return usageError("extract", text);
}

int run(const ExtractOptions& options) {
    haru::SpanRequest request;
    request.gaps = kGapPolicies.at(options.gaps);
    for (const auto& [name, text, time] : {std::tuple{"--from", &options.from, &request.from},
                                           std::tuple{"--to", &options.to, &request.to}}) {
        const std::optional<double> parsed = haru::parseTime(*text);
        if (!parsed) return usage(std::string(name) + ": " + haru::timeTextError(*text));
        *time = *parsed;
    }
    if (!options.channels.empty()) {
        const auto parsed = parseChannelList(options.channels);
        if (!parsed)
            return usage("--channels: '" + options.channels +
                         "' is not a channel list such as 1,3 or 2-4");
        request.channels = *parsed;
    }

    const haru::Deployment d = readDeployment(options.deployment, options.quiet);
    for (const haru::Unreadable& u : d.unreadable())
        report(u.path, u.error);
    if (d.empty()) {
        report("", "No recordings found in the paths given.");
        return kExitFileFailed;
    }
    std::string error;
    haru::SpanProblem problem{};
    const std::optional<haru::SpanPlan> plan = haru::planSpan(d, request, &error, &problem);
    if (!plan) {
        if (problem == haru::SpanProblem::Gap)
            error += " Give --gaps zero to fill it with zeros or --gaps join to leave it out.";
        report(options.output, error);
        return kExitFileFailed;
    }
    for (const haru::SpanNote& note : plan->notes)
        report(note.file.empty() ? options.output : note.file, note.text);

    haru::ConvertSettings settings;
    settings.overwrite = options.overwrite;
    settings.report = report;
    ProgressBar progress(options.output, plan->frames, !options.quiet);
    return haru::extractSpan(d, *plan, options.output, settings, progress) ? kExitSuccess
                                                                           : kExitFileFailed;
}

} // namespace

Command addExtractCommand(CLI::App& parent) {
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* app = parent.add_subcommand(
        "extract", "Write the samples between two UTC times of a deployment into one file");
    app->add_option("--from", options->from,
                    "The first sample is the first at or after this time: ISO 8601 such as "
                    "2003-02-14T12:34:56.78Z (UTC unless a zone such as +09:00 is given) or "
                    "seconds since 1970")
        ->type_name("T")
        ->required();
    app->add_option("--to", options->to, "The last sample is the last before this time")
        ->type_name("T")
        ->required();
    app->add_option("--gaps", options->gaps,
                    "A gap inside the span: fail (the default), zero (filled with zeros), join "
                    "(the pieces butted together)")
        ->type_name("fail|zero|join")
        ->check(CLI::IsMember(kGapPolicies).description(""));
    app->add_option("--channels", options->channels, "Channels to write, from 1: e.g. 1,3 or 2-4")
        ->type_name("LIST");
    app->add_option("-o,--output", options->output,
                    "The output; its extension gives the format, as for convert")
        ->type_name("OUT")
        ->required();
    app->add_flag("-f,--force", options->overwrite, "Replace an existing output");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar");
    addDeploymentOptions(app, options->deployment);
    app->footer("An overlap keeps the earlier file's samples. Different rates or channel counts "
                "inside the span\nare refused. The output's start time is its first sample's, to "
                "the hundredth.");
    return {app, [options] { return run(*options); }};
}

} // namespace haru_tool
