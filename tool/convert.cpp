// haru convert: one file to another format, or many files into a directory.
#include "convert/convert.h"
#include "commands.h"
#include "progress.h"
#include "recordings/time_text.h"
#include "report.h"

#include <cstdio>
#include <memory>
#include <thread>

namespace haru_tool {

namespace {

struct ConvertOptions {
    std::string startTime;
    bool overwrite = false;
    bool quiet = false;
    std::string to;
    unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
    std::vector<std::string> files;
};

int runSingle(const ConvertOptions& options, const haru::ConvertSettings& settings) {
    if (options.files.size() != 2) {
        std::fprintf(stderr, "haru: convert takes IN and OUT, or several inputs, an output "
                             "directory and --to FORMAT (see 'haru convert --help')\n");
        return kExitUsage;
    }
    ProgressBar progress(options.files[0], 0, !options.quiet);
    return haru::convertFile(options.files[0], options.files[1], settings, progress)
               ? kExitSuccess
               : kExitFileFailed;
}

int runBatch(const ConvertOptions& options, const haru::ConvertSettings& settings) {
    if (options.files.size() < 2) {
        std::fprintf(stderr, "haru: convert --to needs inputs and an output directory "
                             "(see 'haru convert --help')\n");
        return kExitUsage;
    }
    const std::vector<std::string> inputs(options.files.begin(), options.files.end() - 1);
    ProgressBar progress("converting", inputs.size(), !options.quiet);
    return haru::convertBatch(inputs, options.files.back(), options.to, options.jobs, settings,
                              progress)
               ? kExitSuccess
               : kExitFileFailed;
}

} // namespace

Command addConvertCommand(CLI::App& parent) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* app = parent.add_subcommand(
        "convert", "Convert HaruII to WAV, FLAC, AIFF, ... or any of those to HaruII");
    app->add_option("--start-time", options->startTime,
                    "Start time of the output: ISO 8601 UTC (2003-02-14T12:34:56.78Z) or seconds "
                    "since 1970")
        ->type_name("T");
    app->add_flag("-f,--force", options->overwrite, "Replace an existing output");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar");
    app->add_option("--to", options->to,
                    "Convert every input into the directory given last, as FORMAT (an extension: "
                    "wav, flac, dat, ...)")
        ->type_name("FORMAT");
    app->add_option("-j,--jobs", options->jobs,
                    "Files converted at once with --to (default: cores)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    app->add_option("FILES", options->files, "IN OUT, or IN... DIRECTORY with --to")->required();
    app->footer("The direction follows the types: an OUT whose extension a loaded module registers "
                "is written\nthrough that module, anything else through libsndfile.");
    return {app, [options] {
                haru::ConvertSettings settings;
                settings.overwrite = options->overwrite;
                settings.report = report;
                if (!options->startTime.empty()) {
                    settings.startTime = haru::parseTime(options->startTime);
                    if (!settings.startTime) {
                        std::fprintf(stderr,
                                     "haru: --start-time: '%s' is neither ISO 8601 UTC such as "
                                     "2003-02-14T12:34:56.78Z nor seconds since 1970 (see 'haru "
                                     "convert --help')\n",
                                     options->startTime.c_str());
                        return kExitUsage;
                    }
                }
                return options->to.empty() ? runSingle(*options, settings)
                                           : runBatch(*options, settings);
            }};
}

} // namespace haru_tool
