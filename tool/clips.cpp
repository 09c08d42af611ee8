// haru clips: a recording of the deployment around each selection of a Raven table, and their
// manifest.
#include "clips/clips.h"
#include "commands.h"
#include "deployment_options.h"
#include "number_options.h"
#include "progress.h"
#include "recordings/output_file.h"
#include "report.h"

#include <cstdio>
#include <memory>

namespace haru_tool {

namespace {

// Checks the options, reads the selection table and the recordings, plans one clip per usable
// selection and writes them with a manifest. addClipsCommand binds the command line to a shared
// ClipsOptions, which runClips receives once the command is run. Cheap checks come before the
// reading of many files, and failures of single clips are counted while the rest go on.
struct ClipsOptions {
    DeploymentOptions deployment;
    std::string selections;
    std::optional<double> pad, length;
    std::string format = "wav";
    std::string gaps = "fail";
    std::string output;
    bool force = false;
    bool quiet = false;
};

int clipsUsage(const std::string& text) {
    return usageError("clips", text);
}

int runClips(const ClipsOptions& options) {
    haru::ClipSettings settings;
    // Both are optionals, so an explicit "--pad 0" together with --length is refused too; pad
    // falls back to 0 after this test.
    if (options.pad && options.length) return clipsUsage("give --pad or --length, not both");
    if (const std::string problem = haru::fileOutputProblem(options.output, "clips' files");
        !problem.empty())
        return clipsUsage("-o: " + problem);
    settings.pad = options.pad.value_or(0);
    settings.length = options.length;
    settings.format = options.format;
    // at() would throw on an unknown name, but the IsMember check on --gaps admits just "fail" and
    // "zero". A new policy has to be added in both places.
    settings.gaps = kGapPolicies.at(options.gaps);
    settings.overwrite = options.force;
    if (const auto problem = haru::clipSettingsProblem(settings)) return clipsUsage(*problem);
    // Tested before the table and the recordings are read, so an unusable directory is reported
    // without a long wait.
    if (const auto problem = haru::clipsDirectoryProblem(options.output, options.force)) {
        report(options.output, *problem);
        return kExitFileFailed;
    }
    haru::RavenTable table;
    std::string error;
    if (!haru::readRavenTable(options.selections, &table, &error)) {
        report(options.selections, error);
        return kExitFileFailed;
    }
    haru::Deployment d;
    if (!readRecordings(options.deployment, options.quiet, &d)) return kExitFileFailed;
    // Shared by two stages: planClips receives its address, and clips that are planned but not
    // written are added later. With failed at 1 after planning, 9 plans and 7 files written, the
    // total is 1 + 2 = 3.
    size_t failed = 0;
    const std::optional<std::vector<haru::ClipPlan>> planned =
        haru::planClips(d, table, settings, report, &failed, &error);
    // An empty optional means that planning failed as a whole, unlike an empty list of plans.
    if (!planned) {
        report(options.selections, error);
        return kExitFileFailed;
    }
    const std::vector<haru::ClipPlan>& clips = *planned;
    // The progress bar runs over the frames of all clips together, so long clips weigh more than
    // short ones.
    uint64_t frames = 0;
    for (const haru::ClipPlan& c : clips)
        frames += c.plan.frames;
    bool manifestFailed = false;
    // The bar lives inside the lambda so that it is destroyed before the summary is printed on the
    // terminal.
    const size_t written = [&] {
        ProgressBar progress("clips", frames, !options.quiet);
        return haru::writeClips(d, clips, options.output, settings, options.deployment.jobs,
                                progress, report, &manifestFailed);
    }();
    failed += clips.size() - written;
    if (!options.quiet)
        std::printf("%zu %s written in %s%s\n", written, written == 1 ? "clip" : "clips",
                    options.output.c_str(),
                    failed > 0 ? (", " + std::to_string(failed) + " failed").c_str() : "");
    // Unreadable recordings or a failed manifest give a failure status even when all planned clips
    // were written.
    return failed > 0 || manifestFailed || !d.unreadable().empty() ? kExitFileFailed : kExitSuccess;
}

} // namespace

Command addClipsCommand(CLI::App& parent) {
    // CLI11 writes into this object during parsing, after this function has returned. The lambda
    // in the returned Command holds the shared pointer, so that Command must be kept until the run
    // is over.
    auto options = std::make_shared<ClipsOptions>();
    CLI::App* app = parent.add_subcommand(
        "clips", "Write the deployment's samples around each selection of a Raven table, one "
                 "file each, and DIR/clips.csv");
    app->add_option("--selections", options->selections, "The Raven selection table")
        ->type_name("TABLE")
        ->required();
    app->add_option("--pad", options->pad,
                    "Seconds added before and after each selection (default: 0)")
        ->type_name("S")
        ->check(anyDecimalNumber());
    app->add_option("--length", options->length,
                    "Clips of this many seconds, centred on each selection, instead of --pad")
        ->type_name("S")
        ->check(anyDecimalNumber());
    app->add_option("--to", options->format, "The clips' format, by its extension")
        ->type_name("FORMAT")
        ->capture_default_str();
    // The emptied description stops CLI11 from adding the set of choices to the help, where the
    // type name already shows them.
    app->add_option("--gaps", options->gaps,
                    "A gap inside a clip: fail (that clip is not written) or zero (filled)")
        ->type_name("fail|zero")
        ->check(CLI::IsMember({"fail", "zero"}).description(""))
        ->capture_default_str();
    app->add_option("-o,--output", options->output, "The directory of the clips, made when missing")
        ->type_name("DIR")
        ->required();
    app->add_flag("-f,--force", options->force,
                  "Write into a directory that holds files, replacing clips of the same names");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar and no summary");
    // The jobs value bound here serves both stages, which is why the help text names headers as
    // well as clips.
    addDeploymentOptions(app, options->deployment,
                         "Clips written at once, and headers read at once (default: cores)");
    app->footer("Clips are named NNNN_YYYYMMDDTHHMMSS.ssZ.FORMAT, numbered in order of time, and\n"
                "hold exactly the samples haru extract gives for the same span, with the start\n"
                "time wherever the format keeps it. A selection begins File Offset (s) into its\n"
                "Begin File, or else at its Begin Time (s) counted over the files, or else at its\n"
                "Begin Date and Begin Clock Time (UTC).");
    return {app, [options] { return runClips(*options); }};
}

} // namespace haru_tool
