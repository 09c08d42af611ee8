// haru spectrogram: a picture of one channel of a recording, or of a stretch of it.
#include "analysis/spectrogram.h"
#include "commands.h"
#include "kavtone/kavtone.h"
#include "progress.h"
#include "recordings/output_file.h"
#include "recordings/sound_file.h"
#include "recordings/time_text.h"
#include "recordings/utf8.h"
#include "report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace haru_tool {

namespace {

namespace sg = haru;

struct SpectrogramOptions {
    sg::SpectrogramSettings settings;
    std::string start; // seconds from the file's start, or an absolute UTC time
    std::optional<double> duration;
    unsigned channel = 1; // from 1
    std::string file;
    std::string output;
    bool overwrite = false;
    bool quiet = false;
};

int usage(const std::string& text) {
    std::fprintf(stderr, "haru: %s (see 'haru spectrogram --help')\n", text.c_str());
    return kExitUsage;
}

// A plain number counts seconds from the recording's start; anything else is a UTC time.
struct StartTime {
    bool relative = true;
    double seconds = 0;
};

std::optional<StartTime> parseStart(const std::string& text) {
    if (text.empty()) return StartTime{};
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value))
        return StartTime{true, value};
    if (text.find('-') != std::string::npos)
        if (const auto absolute = haru::parseTime(text)) return StartTime{false, *absolute};
    return std::nullopt;
}

int render(const SpectrogramOptions& options, const StartTime& start) {
    const std::string& file = options.file;
    const haru::SoundFilePtr opened = openOrReport(file);
    if (!opened) return kExitFileFailed;
    SOUNDFILE* sf = opened.get();
    std::string error;
    if (!sfSelectChannels(sf, {options.channel - 1}, &error)) {
        report(file, error);
        return kExitFileFailed;
    }

    const double rate = sf->sampleRate;
    const double offset = start.relative ? start.seconds : start.seconds - sf->startTime;
    const double length = sf->nFrames / rate;
    if (!(offset >= 0 && offset < length)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "The stretch starts %.6g s after the recording's start, outside the "
                      "recording (%s, %.2f s long).",
                      offset, haru::formatUtc(sf->startTime).c_str(), length);
        report(file, text);
        return kExitFileFailed;
    }
    const auto first = static_cast<uint64_t>(std::llround(offset * rate));
    uint64_t frames = sf->nFrames - std::min<uint64_t>(first, sf->nFrames);
    if (options.duration)
        frames = std::min<uint64_t>(frames,
                                    static_cast<uint64_t>(std::llround(*options.duration * rate)));
    if (first > 0 && !sfSeek(sf, static_cast<int64_t>(first), &error)) {
        report(file, error);
        return kExitFileFailed;
    }

    auto output = haru::OutputFile::prepare(file, options.output, options.overwrite, &error);
    if (!output) {
        report(options.output, error);
        return kExitFileFailed;
    }
    const double stretchStart = sf->startTime + static_cast<double>(first) / rate;
    sg::SpectrogramSource source{rate, stretchStart, frames,
                                 haru::validUtf8(file) + " \xe2\x80\x94 " +
                                     haru::formatUtc(stretchStart),
                                 [sf](float* dst, size_t n, std::string* readError) {
                                     return sfRead(sf, n, dst, static_cast<long>(n), readError);
                                 }};
    ProgressBar bar("spectrogram", frames, !options.quiet);
    const auto progress = [&bar, frames](double fraction) {
        bar.set(static_cast<uint64_t>(fraction * static_cast<double>(frames)));
    };
    const bool ok =
        sg::renderSpectrogram(options.settings, source, output->temporaryPath(), &error, progress);
    bar.finish();
    if (!ok) {
        report(file, error);
        return kExitFileFailed;
    }
    if (!output->commit(&error)) {
        report(options.output, error);
        return kExitFileFailed;
    }
    return kExitSuccess;
}

} // namespace

Command addSpectrogramCommand(CLI::App& parent) {
    auto options = std::make_shared<SpectrogramOptions>();
    sg::SpectrogramSettings& s = options->settings;
    CLI::App* app =
        parent.add_subcommand("spectrogram", "Draw a spectrogram of a recording as PNG");
    app->add_option("FILE", options->file, "Sound file")->required();
    app->add_option("-o,--output", options->output, "The PNG picture to write")
        ->required()
        ->type_name("OUT.png");
    app->add_option("--fft", s.fft, "Transform size, a power of two (default: from the rate)")
        ->type_name("N");
    app->add_option("--overlap", s.overlap, "Overlap of successive transforms, 0 to 0.95")
        ->capture_default_str();
    app->add_option("--min-db", s.minDb, "Bottom of the colour scale in dB (default: automatic)");
    app->add_option("--max-db", s.maxDb, "Top of the colour scale in dB (default: automatic)");
    app->add_option("--width", s.width, "Width of the plot area in pixels")->capture_default_str();
    app->add_option("--height", s.height, "Height of the plot area in pixels")
        ->capture_default_str();
    app->add_option("--colormap", s.colormap, "viridis or magma")->capture_default_str();
    app->add_option("--start", options->start,
                    "Start of the stretch: seconds from the recording's start, or a UTC time "
                    "such as 2003-02-14T12:35:00Z")
        ->type_name("T");
    app->add_option("--duration", options->duration, "Length of the stretch in seconds")
        ->type_name("SECONDS");
    app->add_option("--channel", options->channel, "Channel to draw, from 1")
        ->capture_default_str();
    app->add_flag("-f,--force", options->overwrite, "Replace an existing picture");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar");
    return {app, [options] {
                std::string error;
                if (!sg::validateSettings(options->settings, &error)) return usage(error);
                if (options->channel == 0) return usage("--channel counts from 1");
                if (options->duration && !(*options->duration > 0))
                    return usage("--duration must be above 0 seconds");
                const auto start = parseStart(options->start);
                if (!start)
                    return usage("--start '" + options->start +
                                 "' is neither seconds nor a UTC time such as "
                                 "2003-02-14T12:35:00Z");
                return render(*options, *start);
            }};
}

} // namespace haru_tool
