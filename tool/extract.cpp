// haru extract: the samples between two UTC times of a deployment, wherever the file boundaries
// fall, into one file of any format convert writes.
#include "deployment/extract.h"
#include "channel_list.h"
#include "commands.h"
#include "deployment_options.h"
#include "progress.h"
#include "recordings/output_file.h"
#include "report.h"

#include <memory>
#include <optional>
#include <unistd.h>

namespace haru_tool {

namespace {

// Registers the extract command and carries it out. The parsed options become a span request, the
// request is planned against the deployment, and the planned frames go to a named file or to
// standard output. Mistakes in the options end as usage errors before the planning starts; a
// failed plan or write gives kExitFileFailed. The command line is parsed after registration has
// returned, so the options live in a shared object that the command's callback holds.
struct ExtractOptions {
    DeploymentOptions deployment;
    SpanOptions span;
    std::string channels;
    std::string output;
    std::optional<std::string> format; // of standard output
    bool overwrite = false;
    bool quiet = false;
};

int extractUsage(const std::string& text) {
    return usageError("extract", text);
}

int runExtract(const ExtractOptions& options) {
    std::string error;
    std::optional<haru::SpanRequest> request = spanRequest(options.span, &error);
    if (!request) return extractUsage(error);
    // An empty text means no channel list was given, and the request keeps the channels
    // spanRequest put in it.
    if (!options.channels.empty()) {
        const auto parsed = parseChannelList(options.channels);
        if (!parsed)
            return extractUsage("--channels: '" + options.channels +
                                "' is not a channel list such as 1,3 or 2-4");
        request->channels = *parsed;
    }
    const bool toStandardOutput = options.output == haru::kStandardOutputName;
    if (toStandardOutput) {
        // The format is passed as an optional because it may not have been given. The write below
        // dereferences it without a check, so a missing format has to be turned away here.
        if (const std::string problem = haru::standardOutputProblem(
                options.format, ::isatty(STDOUT_FILENO) == 1, "--format");
            !problem.empty())
            return extractUsage(problem);
    } else if (options.format) {
        // Refused rather than ignored: with -o a.flac --format ogg the name and the option would
        // disagree.
        return extractUsage("--format gives the format of standard output (-o -); a file's "
                            "format follows its name");
    }
    // The result holds the deployment as well as the plan, and the write below needs both.
    const auto span = planSpanOf(options.deployment, options.quiet, *request, options.output, true);
    if (!span) return kExitFileFailed;

    haru::ConvertSettings settings;
    settings.overwrite = options.overwrite;
    settings.report = report;
    ProgressBar progress(options.output, span->plan.frames, !options.quiet);
    const bool written =
        toStandardOutput
            ? haru::extractSpanToStandardOutput(span->deployment, span->plan, *options.format,
                                                settings, progress)
            : haru::extractSpan(span->deployment, span->plan, options.output, settings, progress);
    // A finished write is not yet a success: the exit status is then the one the span reports.
    return written ? span->status() : kExitFileFailed;
}

} // namespace

Command addExtractCommand(CLI::App& parent) {
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* app = parent.add_subcommand(
        "extract", "Write the samples between two UTC times of a deployment into one file");
    addSpanOptions(app, options->span, true, true);
    app->add_option("--channels", options->channels, "Channels to write, from 1: e.g. 1,3 or 2-4")
        ->type_name("LIST");
    app->add_option("-o,--output", options->output,
                    "The output; its extension gives the format, as for convert; - is standard "
                    "output, in the format --format gives")
        ->type_name("OUT")
        ->required();
    // The field stays empty when the option is absent, which is how runExtract tells "not given"
    // from a value.
    app->add_option("--format", options->format,
                    "With -o -, the format of standard output: au, flac, ogg or raw (they need "
                    "no seeking back; into a file, any format)")
        ->type_name("FORMAT");
    app->add_flag("-f,--force", options->overwrite, "Replace an existing output");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar");
    addDeploymentOptions(app, options->deployment);
    app->footer("An overlap keeps the earlier file's samples. Different rates or channel counts "
                "inside the span\nare refused. The output's start time is its first sample's, "
                "rounded to the hundredth.");
    // Copies the pointer, not the options, so the values parsed later are the ones runExtract
    // sees.
    return {app, [options] { return runExtract(*options); }};
}

} // namespace haru_tool
