// haru convert: one file to another format, to standard output, or many files into a directory.
#include "convert/convert.h"
#include "commands.h"
#include "number_options.h"
#include "option_pairs.h"
#include "progress.h"
#include "recordings/output_file.h"
#include "recordings/time_text.h"
#include "report.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

namespace haru_tool {

namespace {

// Decides which kind of conversion the arguments ask for, refuses combinations that make no sense,
// and hands the work to the library. Without --to the command takes the single route, runSingle;
// with it runBatch takes over and passes on to runToStandardOutput when the last path is "-". Each
// route checks whether the output format can hold a requested start time before any conversion
// begins. Usage errors return through convertUsage, while failed conversions give kExitFileFailed.
struct ConvertOptions {
    // Kept as text in an optional, so that an empty value typed by the user is still seen as given
    // and gets refused rather than ignored.
    std::optional<std::string> startTime;
    bool allowSameStart = false;
    bool overwrite = false;
    bool quiet = false;
    std::string to;
    // hardware_concurrency may return 0 when the number of cores is unknown; the outer max turns
    // that into 1, and the inner min keeps large machines within the limit that --jobs accepts.
    unsigned jobs = std::max(1U, std::min(kMaxJobs, std::thread::hardware_concurrency()));
    std::vector<std::string> files;
};

int convertUsage(const std::string& text) {
    return usageError("convert", text);
}

int runSingle(const ConvertOptions& options, const haru::ConvertSettings& settings) {
    if (options.files.size() != 2)
        return convertUsage(
            "convert takes IN and OUT, or several inputs, an output directory and --to "
            "FORMAT");
    const std::string& out = options.files[1];
    // With no --to there is no extension to take the format from, so "-" cannot be an output here.
    if (out == haru::kStandardOutputName)
        return convertUsage(haru::standardOutputProblem(std::nullopt, false, "--to"));
    if (settings.startTime)
        if (const std::string refusal = haru::startTimeRefusal(out); !refusal.empty())
            return convertUsage(refusal);
    ProgressBar progress(options.files[0], 0, !options.quiet);
    return haru::convertFile(options.files[0], out, settings, progress) ? kExitSuccess
                                                                        : kExitFileFailed;
}

int runToStandardOutput(const ConvertOptions& options, const haru::ConvertSettings& settings) {
    if (options.files.size() != 2) return convertUsage("standard output takes one input");
    // Whether standard output is a terminal is asked here and passed in, so the library can refuse
    // on that ground.
    if (const std::string problem =
            haru::standardOutputProblem(options.to, ::isatty(STDOUT_FILENO) == 1, "--to");
        !problem.empty())
        return convertUsage(problem);
    // startTimeRefusal takes an output name, so one is made up to carry the format: "wav" becomes
    // "-.wav". No such file is created.
    if (settings.startTime)
        if (const std::string refusal = haru::startTimeRefusal("-." + options.to); !refusal.empty())
            return convertUsage(refusal);
    ProgressBar progress(options.files[0], 0, !options.quiet);
    return haru::convertToStandardOutput(options.files[0], options.to, settings, progress)
               ? kExitSuccess
               : kExitFileFailed;
}

int runBatch(const ConvertOptions& options, const haru::ConvertSettings& settings) {
    if (options.files.size() < 2) return convertUsage(haru::kBatchPathsText);
    // Has to come before the inputs are split off, or "-" would be used as the name of a
    // directory.
    if (options.files.back() == haru::kStandardOutputName)
        return runToStandardOutput(options, settings);
    // The last path is the directory and the rest are inputs; the size check above guarantees at
    // least one.
    const std::vector<std::string> inputs(options.files.begin(), options.files.end() - 1);
    if (settings.startTime) {
        if (const std::string refusal = haru::startTimeRefusal("x." + options.to); !refusal.empty())
            return convertUsage(refusal);
        // Stops one start time from being stamped on several recordings by mistake unless
        // --allow-same-start was given.
        if (const std::string refusal =
                haru::sameStartRefusal(inputs.size(), options.allowSameStart);
            !refusal.empty())
            return convertUsage(refusal);
    }
    // Counts whole files here, whereas the single routes start their bar with a total of 0.
    ProgressBar progress("converting", inputs.size(), !options.quiet);
    return haru::convertBatch(inputs, options.files.back(), options.to, options.jobs, settings,
                              progress)
               ? kExitSuccess
               : kExitFileFailed;
}

} // namespace

Command addConvertCommand(CLI::App& parent) {
    // Shared with the returned lambda, because CLI11 fills these fields after this function has
    // ended.
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* app = parent.add_subcommand(
        "convert", "Convert recordings into another format: HaruII, WAV, FLAC, AIFF, ...");
    app->add_option("--start-time", options->startTime,
                    "Start time of the output: ISO 8601 such as 2003-02-14T12:34:56.78Z (UTC "
                    "unless a zone such as +09:00 is given) or seconds since 1970, rounded to "
                    "the hundredth")
        ->type_name("T");
    app->add_flag("--allow-same-start", options->allowSameStart,
                  "With --to and several inputs, give every output the --start-time (refused "
                  "otherwise)");
    app->add_flag("-f,--force", options->overwrite, "Replace an existing output");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar");
    app->add_option("--to", options->to,
                    "Convert every input into the directory given last, or the one input to "
                    "standard output given as -, as FORMAT (an extension: wav, flac, dat, ...)")
        ->type_name("FORMAT");
    // The check refuses a bad number during parsing, so the run functions see a value within the
    // rule. Just the batch route uses it.
    app->add_option("-j,--jobs", options->jobs,
                    "Files converted at once with --to (default: cores)")
        ->type_name("N")
        ->check(numberCheck(haru::kJobsOption.rule));
    app->add_option("FILES", options->files,
                    "IN OUT, IN... DIRECTORY with --to, or IN - with --to for standard output")
        ->required();
    declareOptionPairs(app, {haru::kAllowSameStartPair});
    app->footer("Any recording the tool reads is converted. OUT's extension chooses the format: "
                "one that a\nloaded module registers is written through that module, any other "
                "through libsndfile.\nAn input named DEPLOY.001 becomes DEPLOY.001.wav with --to "
                "wav; rec.dat becomes rec.wav.");
    return {app, [options] {
                haru::ConvertSettings settings;
                settings.overwrite = options->overwrite;
                settings.report = report;
                if (options->startTime) {
                    // Parsed when the command runs, not by a CLI11 check, so the message can come
                    // from timeTextError; a bad time ends the command before any file is opened.
                    settings.startTime = haru::parseTime(*options->startTime);
                    if (!settings.startTime)
                        return convertUsage("--start-time: " +
                                            haru::timeTextError(*options->startTime));
                }
                // The presence of a format, not the number of paths, picks the route, so one input
                // with --to still needs a directory or "-" after it.
                return options->to.empty() ? runSingle(*options, settings)
                                           : runBatch(*options, settings);
            }};
}

} // namespace haru_tool
