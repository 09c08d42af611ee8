// haru ltsa: the long-term spectral average of a deployment, its averages kept in the store so
// that another picture of any window of it reads no samples.
#include "base/utf8.h"
#include "calibration_options.h"
#include "channel_list.h"
#include "command_line.h"
#include "commands.h"
#include "deployment_options.h"
#include "levels/levels_library.h"
#include "metadata_option.h"
#include "number_options.h"
#include "picture_options.h"
#include "pictures/ltsa_options.h"
#include "pictures/picture_file.h"
#include "progress.h"
#include "recordings/output_file.h"
#include "report.h"
#include "views/deployment_ltsa.h"

#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace haru_tool {

namespace {

// Draws the long-term spectral average of a deployment as a picture, writes its numbers to a
// netCDF file, or does both. Options and output paths are checked before the recordings' headers
// are read, so that a long scan is not spent on an output that would be refused. The netCDF file
// comes first, and the command stops there when no picture was asked for or the file failed. Both
// steps share the deployment, the settings and the catalogue of averages, which may be null.
// Failures that leave a usable result are collected and turn the exit status into kExitFileFailed
// at the end.
struct LtsaOptions {
    haru::LtsaPictureSettings settings;
    CalibrationOptions calibration;
    std::string metadata;
    DeploymentOptions deployment;
    std::optional<std::string> from, to;
    std::string output;
    std::string netcdf; // the numbers, as a netCDF file
    bool overwrite = false;
    bool quiet = false;
};

// Stands for an open end of the window: without --from the window begins at minus infinity,
// without --to it ends at plus infinity.
constexpr double kForever = std::numeric_limits<double>::infinity();

int ltsaUsage(const std::string& text) {
    return usageError("ltsa", text);
}

int runLtsa(LtsaOptions& options) {
    int status = kExitSuccess;
    haru::DeploymentMetadata metadata;
    // Also fills the metadata, whose title may name the picture below, and sets the status
    // returned when there is no calibration.
    const std::optional<haru::Calibration> calibration =
        calibrationFrom(options.calibration, options.metadata, &metadata, "ltsa", &status);
    if (!calibration) return status;
    // The parser has already written the averaging, frequency and look options into this object;
    // the lines below add the calibration, the window and the name.
    haru::LtsaPictureSettings& settings = options.settings;
    settings.calibration = *calibration;
    std::string error;
    if (!readWindowTimes(options.from, options.to, false, &settings.from, &settings.to, &error))
        return ltsaUsage(error);
    // Comes after the calibration and window are in place, so the check sees them together with
    // the parsed options.
    if (!haru::validateLtsaPicture(settings, &error)) return ltsaUsage(error);
    // As haru.distributed's ltsa, which draws pictures only, says it.
    if (options.output.empty() && options.netcdf.empty()) return ltsaUsage("--output is required");
    if (const std::string problem = haru::fileOutputProblem(options.netcdf, "a netCDF file");
        !problem.empty())
        return ltsaUsage("--netcdf: " + problem);
    // The problem is worked out even for an empty output but counts only when a picture was asked
    // for, since --netcdf alone is allowed.
    if (const std::string problem = pictureOutputProblem(options.output);
        !options.output.empty() && !problem.empty())
        return ltsaUsage(problem);
    // The metadata's title comes before the name made from the paths, and whichever is used passes
    // through validUtf8, as a path may hold other bytes.
    settings.name =
        haru::validUtf8(metadata.titleOr(haru::deploymentName(options.deployment.paths)));

    // A picture that cannot be written is refused before any header is read, and so is a
    // netCDF file that exists (the library writes it).
    std::unique_ptr<haru::PictureFile> picture;
    // The pointer stays null when only --netcdf was given, and that null later decides whether the
    // command ends after the netCDF file.
    if (!options.output.empty()) {
        picture = haru::PictureFile::prepare(options.output, "", options.overwrite, &error);
        if (!picture) {
            report(options.output, error);
            return kExitFileFailed;
        }
    }
    const haru::LevelsLibrary* library = nullptr;
    if (!options.netcdf.empty()) {
        // F_OK asks only whether the path exists. With -f the question is skipped, and the library
        // is told to overwrite through the same flag.
        if (!options.overwrite && ::access(options.netcdf.c_str(), F_OK) == 0) {
            report(options.netcdf, "The output exists already; give -f to replace it.");
            return kExitFileFailed;
        }
        // Loaded only for --netcdf, so a picture alone does not depend on the library being there.
        library = haru::levelsLibrary(&error);
        if (library == nullptr) {
            report(options.netcdf, error);
            return kExitFileFailed;
        }
    }
    haru::Deployment d;
    size_t unreadable = 0;
    haru::ScanStats scanned;
    // Besides the deployment, the call fills the count of unreadable files, used for the exit
    // status, and the scan's statistics, whose catalogue path decides below whether averages can
    // be kept.
    if (!readRecordings(options.deployment, options.quiet, &d, settings.from.value_or(-kForever),
                        settings.to.value_or(kForever), &unreadable, &scanned))
        return kExitFileFailed;
    // A deployment without samples ends here, before either output is written.
    if (const auto none = haru::noSamplesReport(d)) {
        report(none->first, none->second);
        return kExitFileFailed;
    }
    // A catalogue the scan could not use (and said so) keeps no averages either.
    const std::unique_ptr<haru::Catalog> catalog =
        scanned.catalog.empty() ? nullptr : haru::openAveragesCatalog(scanned.catalog, report);
    // A null library means no --netcdf. When this step fails the command returns without drawing,
    // even if a picture was asked for too.
    if (library != nullptr) {
        haru::LtsaFillSummary written;
        const haru::LtsaFileInfo info{"Long-term spectral average of " + settings.name,
                                      commandLineText({"-j", "--jobs"})};
        std::vector<std::pair<std::string, std::string>> notes;
        const bool ok = library->writeDeploymentLtsaFile(
            d, settings.averages, settings.from.value_or(-kForever), settings.to.value_or(kForever),
            settings.calibration, catalog.get(), options.deployment.jobs, options.netcdf, info,
            options.overwrite,
            [&](const std::string& file, const std::string& text) {
                notes.emplace_back(file, text);
            },
            &written, &error);
        // Notes and failures are printed before ok is looked at, so they are seen even when the
        // file as a whole failed.
        for (const auto& [file, text] : notes)
            report(file, text);
        for (const haru::LtsaFailure& failure : written.failures)
            report("", failure.text);
        if (!ok) {
            report(options.netcdf, error);
            return kExitFileFailed;
        }
        // Without a picture the work is done. The file may have been written and the status still
        // be a failure, if there were notes, failed parts or unreadable recordings.
        if (!picture)
            return !notes.empty() || !written.failures.empty() || unreadable > 0 ? kExitFileFailed
                                                                                 : kExitSuccess;
    }

    // Reports wait until the progress bar is gone, in the order they came.
    std::mutex reportsMutex;
    std::vector<std::pair<std::string, std::string>> reports;
    haru::LtsaSummary summary;
    // The picture cannot be null here: without --netcdf an output was required and prepared, and
    // with --netcdf alone the command has already returned. The lambda ends the progress bar's
    // life before the reports are printed.
    const bool drawn = [&] {
        ProgressBar progress("ltsa", 0, !options.quiet);
        return haru::drawDeploymentLtsa(
            d, settings, catalog.get(), options.deployment.jobs, *picture,
            [&](const std::string& file, const std::string& text) {
                // Guards the vector against reports arriving from several jobs at the same time.
                const std::lock_guard lock(reportsMutex);
                reports.emplace_back(file, text);
            },
            progress, &error, &summary);
    }();
    for (const auto& [file, text] : reports)
        report(file, text);
    // The collected reports come out first, so the reasons for a failed drawing stand above its
    // final error.
    if (!drawn) {
        report(options.output, error);
        return kExitFileFailed;
    }
    // The picture was drawn but with parts left out; the user is told how many, and the exit
    // status below fails.
    if (!summary.failures.empty())
        report(options.output, haru::ltsaLeftOutText(summary.failures.size()));
    if (options.deployment.verbose) report("", haru::ltsaSourcesText(summary, catalog != nullptr));
    // Any one of the three is enough. A drawn picture therefore does not by itself mean
    // kExitSuccess.
    const bool failed = !reports.empty() || !summary.failures.empty() || unreadable > 0;
    return failed ? kExitFileFailed : kExitSuccess;
}

} // namespace

Command addLtsaCommand(CLI::App& parent) {
    auto options = std::make_shared<LtsaOptions>();
    // Refers into the shared object, so the fields the parser writes to stay valid for as long as
    // the command's callback holds it.
    haru::LtsaPictureSettings& s = options->settings;
    CLI::App* app = parent.add_subcommand(
        "ltsa", "Draw the long-term spectral average of a deployment as a PNG, SVG or PDF picture");
    addPictureOutput(app, options->output);
    // Must follow addPictureOutput, since get_option looks for an option that is already
    // registered. The output is made optional because --netcdf can stand alone; runLtsa refuses
    // the case where both are missing.
    app->get_option("-o")->required(false);
    app->add_option("--netcdf", options->netcdf,
                    "Also (or instead of the picture) write the averages' levels as a netCDF file: "
                    "a row an average, a column a frequency bin, as Deployment.ltsa() gives them")
        ->type_name("OUT.nc");
    const std::vector<haru::NumberOption>& rules = haru::ltsaNumberOptions();
    ruledBy(app->add_option("--average", s.averages.average, "Seconds per average"), rules)
        ->type_name("S")
        ->capture_default_str();
    // No default is captured for the help, because it depends on the rate: by the rule in the
    // text, 48 kHz gives bins of 48 Hz.
    ruledBy(app->add_option("--resolution", s.averages.resolution,
                            "Width of a frequency bin in Hz (default: 1 Hz below 10 kHz, else a "
                            "thousandth of the rate)"),
            rules)
        ->type_name("HZ");
    addCalibrationOptions(app, options->calibration);
    addMetadataOption(app, options->metadata);
    app->add_option("--from", options->from,
                    "The picture's start: ISO 8601 such as 2003-02-14T12:00Z (UTC unless a zone "
                    "is given) or seconds since 1970 (default: the first recording's start)")
        ->type_name("T");
    app->add_option("--to", options->to, "The picture's end (default: the last recording's end)")
        ->type_name("T");
    ruledBy(app->add_option("--fmin", s.fmin,
                            "Lowest frequency drawn in Hz (default: 0, or the finest bin width on "
                            "a logarithmic axis)"),
            rules)
        ->type_name("HZ");
    ruledBy(
        app->add_option("--fmax", s.fmax, "Highest frequency drawn in Hz (default: half the rate)"),
        rules)
        ->type_name("HZ");
    app->add_flag("--log-frequency", s.logFrequency, "A logarithmic frequency axis");
    ruledBy(app->add_option("--channel", s.averages.channel, "The channel, from 1"), rules)
        ->type_name("N")
        ->capture_default_str();
    addPictureLook(app, s.look);
    // The flag covers both outputs: it also lets --netcdf replace a file that exists.
    app->add_flag("-f,--force", options->overwrite, "Replace an existing picture");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar");
    addDeploymentOptions(app, options->deployment,
                         "Files computed at once, and headers read at once (default: cores)");
    app->footer(
        "Each column shows the mean power spectral density of the averages it covers: means of\n"
        "the whole Hann-windowed transforms (no overlap) in each --average seconds, cut from the\n"
        "start of each continuous run. Gaps and time outside the recordings are grey; the strip\n"
        "under the plot marks the recorded time. Each file's averages are kept in the store, the\n"
        "directory ltsa/ beside the catalogue, whatever the calibration, so that another picture\n"
        "of any window with the same --average, --resolution and --channel reads no samples;\n"
        "--no-catalog computes them for this picture alone, on one thread. --netcdf writes the\n"
        "averages' levels, a row an average, as Deployment.ltsa() gives them.");
    // Passes the options by non-const reference, as runLtsa completes the settings inside them.
    return {app, [options] { return runLtsa(*options); }};
}

} // namespace haru_tool
