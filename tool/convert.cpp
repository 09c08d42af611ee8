// haru convert: one file to another format, or many files into a directory (convert_batch.cpp).
#include "convert.h"

#include "commands.h"
#include "kavtone/kavtone.h"
#include "output_file.h"
#include "report.h"
#include "time_text.h"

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

// Where a conversion goes: a registered type written through its module, or a libsndfile format.
struct Target {
    const SOUNDFILETYPE* type = nullptr;
    int sndfileFormat = 0;
};

std::optional<Target> targetFor(const std::string& out) {
    if (const SOUNDFILETYPE* type = sfFindTypeForName(out)) return Target{type, 0};
    if (const std::optional<int> format = sndfileFormatFor(out)) return Target{nullptr, *format};
    return std::nullopt;
}

bool convertInto(const std::string& in, const Target& target, const std::string& temporary,
                 const ConvertSettings& settings, ProgressBar& progress, std::string* error) {
    if (target.type) {
        // An input that a module recognises (by its bytes, whatever its name) is read through it.
        std::string notRecognised;
        if (SOUNDFILE* sf = sfOpen(in, &notRecognised)) {
            const std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)> guard(sf, sfDiscard);
            return copyBetweenTypes(sf, temporary, target.type, settings, progress, error);
        }
        if (sfFindTypeForName(in)) {
            *error = notRecognised;
            return false;
        }
    }
    if (target.type) {
        uint64_t clipped = 0;
        if (!writeHaru(in, temporary, target.type, settings, progress, error, &clipped))
            return false;
        if (clipped)
            report(in, std::to_string(clipped) +
                           " samples lay outside the 16-bit range and were clipped.");
        return true;
    }
    SOUNDFILE* sf = sfOpen(in, error);
    if (!sf) return false;
    const std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)> guard(sf, sfDiscard);
    return writeSndfile(sf, temporary, target.sndfileFormat, settings, progress, error);
}

int runSingle(const ConvertOptions& options, const ConvertSettings& settings) {
    if (options.files.size() != 2) {
        std::fprintf(stderr, "haru: convert takes IN and OUT, or several inputs, an output "
                             "directory and --to FORMAT (see 'haru convert --help')\n");
        return kExitUsage;
    }
    return convertFile(options.files[0], options.files[1], settings) ? kExitSuccess
                                                                     : kExitFileFailed;
}

} // namespace

bool convertFile(const std::string& in, const std::string& out, const ConvertSettings& settings) {
    const std::optional<Target> target = targetFor(out);
    if (!target) {
        report(out, "Cannot tell the output format from the name's extension; use one such as "
                    ".wav, .flac, .aiff, .au, .caf or a registered type's (see 'haru formats').");
        return false;
    }
    std::string error;
    const auto output = OutputFile::prepare(in, out, settings.overwrite, &error);
    if (!output) {
        report(out, error);
        return false;
    }
    ProgressBar progress(in, 0, !settings.quiet);
    if (!convertInto(in, *target, output->temporaryPath(), settings, progress, &error)) {
        report(in, error);
        return false;
    }
    if (!output->commit(&error)) {
        report(out, error);
        return false;
    }
    return true;
}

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
    return {
        app, [options] {
            ConvertSettings settings;
            settings.overwrite = options->overwrite;
            settings.quiet = options->quiet;
            if (!options->startTime.empty()) {
                settings.startTime = parseTime(options->startTime);
                if (!settings.startTime) {
                    std::fprintf(stderr,
                                 "haru: --start-time: '%s' is neither ISO 8601 UTC such as "
                                 "2003-02-14T12:34:56.78Z nor seconds since 1970 (see 'haru "
                                 "convert --help')\n",
                                 options->startTime.c_str());
                    return kExitUsage;
                }
            }
            if (options->to.empty()) return runSingle(*options, settings);
            if (options->files.size() < 2) {
                std::fprintf(stderr, "haru: convert --to needs inputs and an output directory "
                                     "(see 'haru convert --help')\n");
                return kExitUsage;
            }
            const std::vector<std::string> inputs(options->files.begin(), options->files.end() - 1);
            return runBatch(inputs, options->files.back(), options->to, options->jobs, settings);
        }};
}

} // namespace haru_tool
