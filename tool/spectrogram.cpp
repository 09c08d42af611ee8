// haru spectrogram: a picture of one channel of a recording, of a stretch of it, or of a span of a
// deployment across its files.
#include "pictures/spectrogram.h"
#include "base/utf8.h"
#include "channel_list.h"
#include "commands.h"
#include "deployment_options.h"
#include "number_options.h"
#include "picture_options.h"
#include "pictures/picture_file.h"
#include "progress.h"
#include "recordings/output_file.h"
#include "recordings/recording.h"
#include "recordings/recording_file.h"
#include "recordings/time_text.h"
#include "report.h"
#include "views/span_spectrogram.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

namespace haru_tool {

namespace {

namespace sg = haru;

// start and duration are optional so that "not given" differs from any value: the command refuses
// either one beside a span, and renderFile falls back to the recording's own start and end.
struct SpectrogramOptions {
    sg::SpectrogramSettings settings;
    std::optional<std::string> start; // an offset from the recording's start, or a time
    std::optional<double> duration;
    unsigned channel = 1;         // from 1
    DeploymentOptions deployment; // one FILE, or with a span the paths of a deployment
    SpanOptions span;
    std::string output;
    bool overwrite = false;
    bool quiet = false;
};

int spectrogramUsage(const std::string& text) {
    return usageError("spectrogram", text);
}

// "NAME — 2003-02-14 12:34:56.78 UTC", or "NAME — no start time"
std::string title(const std::string& name, std::optional<double> startTime) {
    // File names can hold bytes that are not valid UTF-8, so the name is passed through validUtf8
    // first. The escaped bytes are the dash in UTF-8.
    return haru::validUtf8(name) + " \xe2\x80\x94 " +
           (startTime ? haru::formatUtc(*startTime) : std::string("no start time"));
}

// The stretch's start in seconds after the recording's start; nothing after reporting that it
// lies outside the recording.
std::optional<double> offsetInto(const haru::Recording& recording, const std::string& file,
                                 const std::optional<sg::StretchStart>& start) {
    using Kind = sg::StretchStart::Kind;
    const std::optional<double> startTime = recording.info().startTime;
    const double length = recording.info().duration();
    // A time becomes an offset by subtracting the recording's start, so without a start time it
    // cannot be placed. This return also guards the use of *startTime below.
    if (start && start->kind == Kind::Time && !startTime) {
        report(file, "The recording carries no start time, so a time cannot say where the stretch "
                     "starts; give an offset as +S.");
        return std::nullopt;
    }
    // No start means 0. For a recording that starts at 12:00:00, the time 12:35:00 gives 2100 s;
    // the other kinds hold the offset already.
    const double offset = !start                      ? 0
                          : start->kind == Kind::Time ? start->seconds - *startTime
                                                      : start->seconds;
    // The end is excluded: in a recording of 60 s, 59.9 is taken and 60 refused. A time before the
    // recording's start comes out negative and is refused too.
    if (offset >= 0 && offset < length) return offset;
    char text[200];
    // The text formatUtc makes lives until the end of this whole statement, so its c_str() is
    // valid during the call. A longer message would be cut to the buffer.
    std::snprintf(text, sizeof text,
                  "The stretch starts %.6g s after the recording's start, outside the recording "
                  "(%s, %.2f s long).",
                  offset, startTime ? haru::formatUtc(*startTime).c_str() : "no start time",
                  length);
    std::string why = text;
    // Only a bare number gets the hint, since it alone can be read in more than one way.
    if (start && start->kind == Kind::Number)
        why += " A bare number is an offset only inside the recording: write an offset as +S and "
               "a time as ISO 8601 (such as 2003-02-14T12:35:00Z).";
    report(file, why);
    return std::nullopt;
}

// Draws the source into the prepared picture under `heading`; failures and notes reported about
// `name`.
int draw(const SpectrogramOptions& options, sg::SpectrogramSource& source, std::string heading,
         haru::PictureFile& picture, const std::string& name) {
    const uint64_t frames = source.frameCount;
    ProgressBar bar("spectrogram", frames, !options.quiet);
    // The renderer tells its progress as a fraction, the bar counts frames: 0.25 of 480000 frames
    // sets 120000.
    const auto progress = [&bar, frames](double fraction) {
        bar.set(static_cast<uint64_t>(fraction * static_cast<double>(frames)));
    };
    // A copy, because the options are const and the title belongs to this picture alone.
    sg::SpectrogramSettings settings = options.settings;
    settings.title = std::move(heading);
    sg::SpectrogramSummary summary;
    std::string error;
    const bool ok = sg::renderSpectrogram(settings, source, picture, &error, progress, &summary);
    // Cleared before anything is reported, so that the lines on stderr do not run into the bar.
    bar.finish();
    if (!ok) {
        report(name, error);
        return kExitFileFailed;
    }
    // Notes come with a picture that was drawn, so they leave the exit status at success.
    for (const std::string& note : summary.notes)
        report(name, note);
    return kExitSuccess;
}

// Failures are reported under the output's name, not the input's; a null result tells the caller
// to stop. A span passes an empty `in`, having no single input file.
std::unique_ptr<haru::PictureFile> preparePicture(const SpectrogramOptions& options,
                                                  const std::string& in) {
    std::string error;
    auto picture = haru::PictureFile::prepare(options.output, in, options.overwrite, &error);
    if (!picture) report(options.output, error);
    return picture;
}

// Draws one file: opens it, picks the channel, turns start and duration into whole frames, moves
// there and only then prepares the picture, so that a refused input ends the command before the
// output is dealt with. The command has put the paths through oneFileRefusal before calling this.
int renderFile(const SpectrogramOptions& options, const std::optional<sg::StretchStart>& start) {
    const std::string& file = options.deployment.paths.front();
    const haru::RecordingPtr recording = openOrReport(file);
    if (!recording) return kExitFileFailed;
    std::string error;
    // Channels count from 1 on the command line and from 0 in the library.
    if (!recording->selectChannels({options.channel - 1}, &error)) {
        report(file, error);
        return kExitFileFailed;
    }

    // Tested before the start is placed: with a length of 0 even the offset 0 would be refused as
    // outside the recording, a misleading reason.
    if (recording->frames() == 0) {
        report(file, haru::kNoSamplesText);
        return kExitFileFailed;
    }
    const double rate = recording->sampleRate();
    const std::optional<double> offset = offsetInto(*recording, file, start);
    if (!offset) return kExitFileFailed;
    // Rounded to the nearest frame: 1.5 s at 44100 Hz is frame 66150.
    const auto first = static_cast<uint64_t>(std::llround(*offset * rate));
    // Rounding can lift an offset just before the end to the frame count itself, such as 99.7 to
    // 100 of 100. The min keeps the unsigned subtraction from wrapping below zero.
    uint64_t frames = recording->frames() - std::min<uint64_t>(first, recording->frames());
    // Compared as doubles before converting, so a huge duration never reaches the integer
    // conversion; one that runs past the end draws what is left.
    if (options.duration && *options.duration * rate < static_cast<double>(frames))
        frames = static_cast<uint64_t>(std::llround(*options.duration * rate));
    if (first > 0 && !recording->seek(first, &error)) {
        report(file, error);
        return kExitFileFailed;
    }

    const auto picture = preparePicture(options, file);
    if (!picture) return kExitFileFailed;
    const std::optional<double> startTime = recording->info().startTime;
    // Taken from the rounded frame rather than the offset asked for, so the time matches the first
    // frame drawn. Without a start time it counts from 0, and source.timed says that it is no real
    // time.
    const double stretchStart = startTime.value_or(0) + static_cast<double>(first) / rate;
    sg::SpectrogramSource source;
    source.sampleRate = rate;
    source.startTime = stretchStart;
    source.timed = startTime.has_value();
    source.frameCount = frames;
    // The plain pointer is valid for the whole drawing, because recording lives until this
    // function returns.
    haru::Recording* reading = recording.get();
    source.read = [reading](float* dst, size_t n, std::string* readError) {
        return reading->read(n, dst, n, readError);
    };
    return draw(options, source,
                title(file, startTime ? std::optional(stretchStart) : std::nullopt), *picture,
                file);
}

// The span of the deployment, its gaps drawn as gaps and overlaps taken once.
int renderSpan(const SpectrogramOptions& options, haru::SpanRequest request) {
    // The request is this function's own copy, so the gap policy and the channel can be set here
    // whatever spanRequest put in them.
    request.gaps = haru::GapPolicy::Fill;
    request.channels = {options.channel - 1};
    // A picture that cannot be written is refused before any header is read.
    const auto picture = preparePicture(options, "");
    if (!picture) return kExitFileFailed;
    const auto span = planSpanOf(options.deployment, options.quiet, request, options.output, false);
    if (!span) return kExitFileFailed;
    const std::string name = haru::deploymentName(options.deployment.paths);
    // The source is made from the deployment and plan held by span, which therefore stays alive
    // until draw has returned.
    sg::SpectrogramSource source = haru::spanSpectrogramSource(span->deployment, span->plan);
    const int drawn =
        draw(options, source, title(name, span->plan.startTime), *picture, options.output);
    // A failed drawing decides the status; otherwise the span's own status is passed on, so a
    // drawn picture does not by itself mean success.
    return drawn == kExitSuccess ? span->status() : drawn;
}

} // namespace

// The returned function shares ownership of the options, which the parser fills by reference after
// this function has returned; s is only a short name for a part of them.
Command addSpectrogramCommand(CLI::App& parent) {
    auto options = std::make_shared<SpectrogramOptions>();
    sg::SpectrogramSettings& s = options->settings;
    CLI::App* app = parent.add_subcommand(
        "spectrogram",
        "Draw a spectrogram of a recording, or of a span of a deployment, as a PNG, SVG or PDF "
        "picture");
    addPictureOutput(app, options->output);
    app->add_option("--fft", s.transform.fft,
                    "Transform size, a power of two (default: from the rate)")
        ->type_name("N")
        ->check(wholeNumber(sg::kMinFft, sg::kMaxFft));
    app->add_option("--overlap", s.transform.overlap, "Overlap of successive transforms, 0 to 0.95")
        ->type_name("FRACTION")
        ->capture_default_str()
        ->check(decimalNumber(0, sg::kMaxOverlap));
    addPictureLook(app, s.look);
    app->add_option(
           "--start", options->start,
           "Start of the stretch: +S seconds after the recording's start (a bare number "
           "too, where it lies inside the recording), or a time such as "
           "2003-02-14T12:35:00Z (UTC unless a zone is given; default: the recording's start)")
        ->type_name("T");
    // The open bound refuses a length of 0; there is no upper bound, since renderFile stops at the
    // recording's end.
    app->add_option("--duration", options->duration,
                    "Length of the stretch in seconds (default: to the recording's end)")
        ->type_name("S")
        ->check(decimalNumber(0, std::numeric_limits<double>::infinity(), true));
    app->add_option("--channel", options->channel, "Channel to draw, from 1")
        ->type_name("N")
        ->capture_default_str()
        ->check(numberCheck(haru::kChannelOption.rule));
    app->add_flag("-f,--force", options->overwrite, "Replace an existing picture");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar");
    addSpanOptions(app, options->span, false, false);
    addDeploymentOptions(app, options->deployment);
    app->footer(
        "A single file is drawn from --start on. With --from and --to, the PATHs (files and "
        "directories)\nare a deployment and the span between the two times is drawn "
        "across its files; gaps\nbetween recordings are drawn grey, never as silence, and "
        "where files overlap the earlier\nfile's samples are drawn.");
    return {
        app, [options] {
            std::string error;
            // Settings and output are checked first, for a file and a span alike, so these usage
            // errors appear before any recording is opened.
            if (!sg::validateSettings(options->settings, &error)) return spectrogramUsage(error);
            if (const std::string problem = pictureOutputProblem(options->output); !problem.empty())
                return spectrogramUsage(problem);
            // A given span chooses the deployment's way and returns from it; everything below
            // concerns a single file.
            if (options->span.given()) {
                if (options->start || options->duration)
                    return spectrogramUsage(
                        "--start and --duration choose a stretch of one file; a "
                        "span is given with --from and --to");
                const std::optional<haru::SpanRequest> request = spanRequest(options->span, &error);
                if (!request) return spectrogramUsage(error);
                return renderSpan(*options, *request);
            }
            if (const std::string refusal = oneFileRefusal(options->deployment.paths);
                !refusal.empty())
                return spectrogramUsage(refusal);
            std::optional<sg::StretchStart> start;
            if (options->start) {
                // Only the form is judged here. Whether the start lies inside the recording is
                // known once the file is open, and offsetInto decides it.
                start = sg::parseStretchStart(*options->start);
                if (!start)
                    return spectrogramUsage(
                        "--start '" + *options->start +
                        "' is neither +S (seconds after the recording's start), a "
                        "number of seconds inside the recording, nor a time such "
                        "as 2003-02-14T12:35:00Z");
            }
            return renderFile(*options, start);
        }};
}

} // namespace haru_tool
