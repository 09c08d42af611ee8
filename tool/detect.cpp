// haru detect: a band-limited energy detector over a deployment, its events as a Raven selection
// table.
#include "channel_list.h"
#include "commands.h"
#include "deployment_options.h"
#include "detect/detect_options.h"
#include "detect/detection_table.h"
#include "detect/detector.h"
#include "number_options.h"
#include "progress.h"
#include "report.h"

#include <cstdio>
#include <memory>

namespace haru_tool {

namespace {

// Takes one channel of a deployment through to a table of events. The options are bound straight
// to these fields, some of them inside the detector's settings, and runDetect completes the
// settings with the band, channel and window. What can be judged from the command line alone is
// refused as a usage error before a header is read; after that come the scan, the units of work,
// the events and the table, and a failure there gives the file-failure status.
struct DetectOptions {
    DeploymentOptions deployment;
    std::string band;
    haru::DetectSettings settings;
    std::optional<std::string> from, to;
    unsigned channel = 1;
    std::string output;
    bool overwrite = false;
    bool quiet = false;
};

int detectUsage(const std::string& text) {
    return usageError("detect", text);
}

int runDetect(DetectOptions& options) {
    haru::DetectSettings& settings = options.settings;
    // This check has to come first: the parsed band is dereferenced right below without a test of
    // its own.
    if (const auto problem = haru::bandOptionProblem(options.band)) return detectUsage(*problem);
    const auto band = haru::parseBand(options.band);
    settings.lowHz = band->first;
    settings.highHz = band->second;
    // The user counts channels from 1 and the detector from 0, so --channel 1 becomes index 0.
    settings.channel = options.channel - 1;
    if (std::string error;
        !readWindowTimes(options.from, options.to, false, &settings.from, &settings.to, &error))
        return detectUsage(error);
    // Run only once band, channel and window are filled in, so that it judges the settings as the
    // detector will get them.
    if (const auto problem = haru::detectSettingsProblem(settings)) return detectUsage(*problem);

    const haru::Deployment d = readDeployment(options.deployment, options.quiet);
    // Kept until the end: unreadable files within the window do not stop the detection, they only
    // change the exit status.
    const size_t unreadable = reportUnreadable(d, settings.from, settings.to);
    // Unlike the checks above, this one needs the scanned recordings, so its refusal is a file
    // failure and not a usage error.
    if (const auto problem = haru::detectProblem(d, settings)) {
        report("", *problem);
        return kExitFileFailed;
    }
    // The same units give the progress bar its total and the detector its work, so the two agree
    // on how much there is to do.
    const std::vector<haru::DetectUnit> units = haru::detectUnits(d, settings);
    std::string error;
    const auto events = [&] {
        // No bar when the table goes to standard output. The enclosing lambda also ends the bar
        // before an error or the summary is printed.
        ProgressBar progress("detect", haru::detectUnitSamples(d, settings, units),
                             !options.quiet && options.output != "-");
        return haru::detectEvents(d, settings, units, options.deployment.jobs, progress, &error);
    }();
    if (!events) {
        report("", error);
        return kExitFileFailed;
    }
    const haru::RavenTable table = haru::detectionTable(d, settings, *events);
    if (options.output == "-") {
        const std::string text = haru::ravenTableText(table, haru::detectionColumns());
        // Output is buffered, so a full disk or closed pipe may show only at the flush; both
        // results are checked before the table counts as written.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0) {
            report("", "Cannot write the table to standard output.");
            return kExitFileFailed;
        }
    } else if (!haru::writeRavenTable(options.output, table, haru::detectionColumns(),
                                      options.overwrite, &error)) {
        report(options.output, error);
        return kExitFileFailed;
    } else if (!options.quiet) {
        // Printed only when the table went to a file; on standard output the line would end up
        // inside the table.
        std::printf("%s\n", haru::detectionSummaryText(events->size(), options.output).c_str());
    }
    // The table is complete for what could be read, yet the status still tells a script that files
    // in the window were missing from it.
    return unreadable == 0 ? kExitSuccess : kExitFileFailed;
}

} // namespace

Command addDetectCommand(CLI::App& parent) {
    // Shared with the returned callback, because CLI11 writes into these fields at parse time and
    // the command runs after this function has returned.
    auto options = std::make_shared<DetectOptions>();
    haru::DetectSettings& s = options->settings;
    CLI::App* app = parent.add_subcommand(
        "detect", "Find the calls of a deployment with a band-limited energy detector, as a Raven "
                  "selection table");
    app->add_option("--band", options->band, "The band in Hz, LO-HI: e.g. 100-400")
        ->type_name("LO-HI")
        ->required();
    const std::vector<haru::NumberOption>& rules = haru::detectNumberOptions();
    // The defaults shown in the help are the values the settings hold at this moment, so they are
    // changed in DetectSettings and not here.
    ruledBy(app->add_option("--threshold", s.thresholdDb,
                            "dB above the noise that the band's power must reach"),
            rules)
        ->type_name("DB")
        ->capture_default_str();
    ruledBy(app->add_option("--min-duration", s.minDuration, "Shorter events are left out"), rules)
        ->type_name("S")
        ->capture_default_str();
    ruledBy(app->add_option("--max-duration", s.maxDuration, "Longer events are left out"), rules)
        ->type_name("S")
        ->capture_default_str();
    ruledBy(app->add_option("--min-separation", s.minSeparation,
                            "Events closer than this merge into one"),
            rules)
        ->type_name("S")
        ->capture_default_str();
    ruledBy(app->add_option("--noise-window", s.noiseWindow,
                            "Seconds of the running median that follows the noise, centred"),
            rules)
        ->type_name("S")
        ->capture_default_str();
    ruledBy(app->add_option("--channel", options->channel, "The channel, from 1"), rules)
        ->type_name("N")
        ->capture_default_str();
    app->add_option("--from", options->from,
                    "Only events that begin at or after this time: ISO 8601 such as "
                    "2003-02-14T12:00Z (UTC unless a zone is given) or seconds since 1970")
        ->type_name("T");
    app->add_option("--to", options->to, "Only events that begin before this time")->type_name("T");
    // No captured default here, unlike the options above: the help text describes it instead,
    // since it depends on the sampling rate.
    ruledBy(
        app->add_option("--fft", s.fft,
                        "Samples per transform, a power of two (default: the nearest to 0.1 s)"),
        rules)
        ->type_name("N");
    app->add_option("-o,--output", options->output,
                    "The selection table; - writes it to standard output")
        ->type_name("TABLE")
        ->required();
    app->add_flag("-f,--force", options->overwrite, "Replace an existing table");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar and no summary");
    addDeploymentOptions(app, options->deployment,
                         "Parts of days computed at once, and headers read at once (default: "
                         "cores)");
    app->footer("The band's power in Hann transforms with 50 % overlap is compared with its\n"
                "running median; an event is where it stays the threshold above it. Continuous\n"
                "runs are one signal across their files; no event reaches across a gap. The\n"
                "table's Begin Time (s) counts recorded seconds over the files, as Raven does.");
    return {app, [options] { return runDetect(*options); }};
}

} // namespace haru_tool
