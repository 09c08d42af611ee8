// haru levels: calibrated hybrid millidecade spectra of a deployment, one netCDF file per UTC day,
// and their percentiles.
#include "calibration_options.h"
#include "channel_list.h"
#include "command_line.h"
#include "commands.h"
#include "deployment_options.h"
#include "levels/levels_library.h"
#include "metadata_option.h"
#include "number_options.h"
#include "progress.h"
#include "recordings/output_file.h"
#include "report.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace haru_tool {

namespace {

// Computes calibrated spectra of a deployment through the levels library and reports how that
// went. The options are first checked and gathered into settings, then the library is loaded, and
// after that the recordings' headers are read, so a usage error or a missing library costs no
// scan. The library writes the files and calls back with reports, which are held until the
// progress bar has gone. The exit status joins the library's summary with the number of unreadable
// files.
struct LevelsOptions {
    CalibrationOptions calibration;
    std::string metadata;
    std::vector<std::string> broadband;
    std::string by;
    DeploymentOptions deployment;
    std::optional<std::string> from, to;
    unsigned channel = 1;
    haru::LevelsOutput output;
    bool decidecades = false;
    bool force = false;
    bool quiet = false;
};

int levelsUsage(const std::string& text) {
    return usageError("levels", text);
}

int runLevels(LevelsOptions& options) {
    int status = kExitSuccess;
    haru::DeploymentMetadata metadata;
    // One call yields the calibration and fills the metadata, so it has to come before the
    // metadata is moved into the settings. On failure it also sets the status, which is returned
    // as it stands.
    const std::optional<haru::Calibration> calibration =
        calibrationFrom(options.calibration, options.metadata, &metadata, "levels", &status);
    if (!calibration) return status;
    haru::LevelsSettings settings;
    settings.calibration = *calibration;
    settings.metadata = std::move(metadata);
    settings.products.decidecades = options.decidecades;
    // Bands keep the order of the command line, and the first that does not parse ends the
    // command.
    for (const std::string& text : options.broadband) {
        std::string error;
        const std::optional<haru::Broadband> band = haru::parseBroadband(text, &error);
        if (!band) return levelsUsage("--broadband: " + error);
        settings.products.broadband.push_back(*band);
    }
    // A period has no meaning without the percentiles, so --by alone is a usage error. The lookup
    // with at() relies on the check attached to --by, which turns unknown periods away during
    // parsing.
    if (!options.by.empty()) {
        if (!options.output.percentiles) return levelsUsage(haru::kByNeedsPercentilesText);
        options.output.by = haru::kPercentilePeriods.at(options.by);
    }
    settings.channel = options.channel;
    settings.force = options.force;
    if (std::string error;
        !readWindowTimes(options.from, options.to, true, &settings.from, &settings.to, &error))
        return levelsUsage(error);
    // A reference, not a copy: the prefix filled in below reaches the library and the percentile
    // file names through the same object.
    haru::LevelsOutput& output = options.output;
    if (const std::string problem = haru::fileOutputProblem(output.directory, "day files");
        !problem.empty())
        return levelsUsage("-o: " + problem);
    // A prefix from the user is checked, while an empty one is derived from the first path.
    // front() needs at least one path in the list.
    if (output.prefix.empty()) {
        output.prefix = haru::levelsPrefixFor(options.deployment.paths.front());
    } else if (const auto problem = haru::levelsPrefixProblem(output.prefix)) {
        return levelsUsage("--prefix: " + *problem);
    }
    // Has to follow the choice of prefix above, or the name would be empty whenever --prefix is
    // left out.
    settings.name = output.prefix;
    // The number of threads changes nothing in the files, which stay the same bits for any.
    settings.history = commandLineText({"-j", "--jobs"});

    std::string error;
    // A null library comes with its reason in error, and the command ends before any header is
    // read.
    const haru::LevelsLibrary* library = haru::levelsLibrary(&error);
    if (library == nullptr) {
        report("", error);
        return kExitFileFailed;
    }
    const haru::Deployment d = readDeployment(options.deployment, options.quiet);
    // This count goes into the exit status, so an unreadable file fails the command even when the
    // library reports no failed day.
    const size_t unreadable = reportUnreadable(d, settings.from, settings.to);
    // Reports wait until the progress bar is gone, in the order they came.
    std::mutex reportsMutex;
    std::vector<std::pair<std::string, std::string>> reports;
    // The progress bar lives inside this lambda, so returning the summary destroys it before the
    // loop below prints anything.
    const haru::LevelsSummary summary = [&] {
        ProgressBar progress("levels", 0, !options.quiet);
        return library->deploymentLevels(
            d, settings, output, options.deployment.jobs,
            [&](const std::string& file, const std::string& text) {
                // The work is spread over jobs, so reports may come from several threads; without
                // the lock, two could change the vector at once.
                const std::lock_guard lock(reportsMutex);
                reports.emplace_back(file, text);
            },
            progress);
    }();
    for (const auto& [file, text] : reports)
        report(file, text);
    // Quiet silences the summary but not the reports above, which have been printed by now.
    if (!options.quiet && !summary.refused) {
        std::printf("%s\n", haru::levelsSummaryText(summary, output.directory).c_str());
        // The percentile files are named only when they were asked for and did not fail.
        if (output.percentiles && !summary.percentilesFailed) {
            const haru::PercentileFiles files =
                haru::percentileFiles(output.directory, output.prefix, output.by);
            for (const std::string& line : haru::percentileFilesText(files, output.by))
                std::printf("%s\n", line.c_str());
        }
    }
    // One failed day is enough for a failing exit status, even though other days may have been
    // written.
    const bool failed =
        summary.refused || summary.failed > 0 || summary.percentilesFailed || unreadable > 0;
    return failed ? kExitFileFailed : kExitSuccess;
}

} // namespace

Command addLevelsCommand(CLI::App& parent) {
    auto options = std::make_shared<LevelsOptions>();
    CLI::App* app = parent.add_subcommand(
        "levels", "Calibrated one-minute hybrid millidecade spectra of a deployment, one netCDF "
                  "file per UTC day");
    addCalibrationOptions(app, options->calibration);
    app->add_option("--from", options->from,
                    "Only the minutes that end after this time: ISO 8601 such as "
                    "2003-02-14T12:00Z (UTC unless a zone is given) or seconds since 1970")
        ->type_name("T");
    app->add_option("--to", options->to, "Only the minutes that begin before this time")
        ->type_name("T");
    // The default shown in the help is read from the field at this point, so it follows the
    // initial value in LevelsOptions, 1.
    app->add_option("--channel", options->channel, "The channel, from 1")
        ->type_name("N")
        ->check(numberCheck(haru::kChannelOption.rule))
        ->capture_default_str();
    app->add_option("-o,--output", options->output.directory,
                    "The directory of the files, made when missing")
        ->type_name("DIR")
        ->capture_default_str();
    app->add_option("--prefix", options->output.prefix,
                    "What the files' names begin with (default: the name of the first PATH)")
        ->type_name("NAME");
    addMetadataOption(app, options->metadata);
    app->add_flag("--decidecades", options->decidecades,
                  "Also decidecade (third-octave, base 10) band levels from 10 Hz, tol(time, "
                  "tol_frequency)");
    // Repeats add up instead of replacing one another: --broadband 10-100 --broadband 50-500
    // leaves two texts, which runLevels parses in turn.
    app->add_option("--broadband", options->broadband,
                    "Also the sound pressure level of the band from LO to HI Hz, per minute "
                    "(repeatable)")
        ->type_name("LO-HI")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app->add_flag("--percentiles", options->output.percentiles,
                  "Also write PREFIX_percentiles.csv and PREFIX_percentiles.png over the days");
    // CLI11 takes an empty string from a validator as acceptance and any other text as the error,
    // hence value_or("") when there is no problem to tell.
    app->add_option("--by", options->by,
                    "With --percentiles, also the percentile table of every hour or day, "
                    "PREFIX_percentiles_by_hour.csv or _by_day.csv")
        ->type_name("hour|day")
        ->check(CLI::Validator(
            [](std::string& text) { return haru::percentilePeriodProblem(text).value_or(""); },
            ""));
    app->add_flag("-f,--force", options->force, "Rewrite the days whose files are up to date");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar and no summary");
    addDeploymentOptions(app, options->deployment,
                         "Days, and parts of them, computed at once, and headers read at once "
                         "(default: cores)");
    app->footer(
        "Each file, DIR/PREFIX_YYYYMMDD.nc, holds the day's one-minute power spectral densities\n"
        "(Welch, one-second Hann segments with 50 % overlap) in 1-Hz bands to 434 Hz and\n"
        "millidecade bands above, with each minute's recorded seconds. A day whose file was made\n"
        "from the same recordings with the same settings is left as it is; --force rewrites it.");
    // runLevels takes the options by non-const reference, because it writes the chosen period and
    // prefix back into them.
    return {app, [options] { return runLevels(*options); }};
}

} // namespace haru_tool
