// haru info: what the header of each file says, as text or one JSON object per line.
#include "commands.h"
#include "kavtone/kavtone.h"
#include "recordings/time_text.h"
#include "report.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

namespace haru_tool {

namespace {

struct InfoOptions {
    bool json = false;
    std::vector<std::string> files;
};

struct Description {
    std::string format;
    double startTime, sampleRate, duration;
    unsigned channels, sampleSize, dataOffset, frames;
};

Description describe(const SOUNDFILE* sf) {
    return {sfTypeOf(sf)->description,
            sf->startTime,
            sf->sampleRate,
            sf->nFrames / sf->sampleRate,
            sf->nChannels,
            static_cast<unsigned>(sf->sampleSize < 0 ? -sf->sampleSize : sf->sampleSize),
            sf->dataOffset,
            sf->nFrames};
}

// The shortest text that reads back as the same double.
std::string shortest(double value) {
    char text[400]; // fixed notation of any double
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

void printText(const std::string& file, const Description& d) {
    std::printf("%s\n"
                "  format:      %s\n"
                "  start time:  %s (%s s since 1970)\n"
                "  sample rate: %s Hz\n"
                "  channels:    %u\n"
                "  sample size: %u byte%s\n"
                "  data offset: %u\n"
                "  frames:      %u\n"
                "  duration:    %s s\n",
                file.c_str(), d.format.c_str(), haru::formatUtc(d.startTime).c_str(),
                haru::formatEpoch(d.startTime).c_str(), shortest(d.sampleRate).c_str(), d.channels,
                d.sampleSize, d.sampleSize == 1 ? "" : "s", d.dataOffset, d.frames,
                shortest(d.duration).c_str());
}

void printJson(const std::string& file, const Description& d) {
    const nlohmann::ordered_json object = {
        {"file", file},
        {"format", d.format},
        {"start_time", d.startTime},
        {"start_time_utc", haru::formatIsoUtc(d.startTime)},
        {"sample_rate", d.sampleRate},
        {"channels", d.channels},
        {"sample_size", d.sampleSize},
        {"data_offset", d.dataOffset},
        {"frames", d.frames},
        {"duration", d.duration},
    };
    std::printf("%s\n",
                object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

int run(const InfoOptions& options) {
    int status = kExitSuccess;
    for (const std::string& file : options.files) {
        std::string error;
        SOUNDFILE* sf = sfOpen(file, &error);
        if (!sf) {
            if (options.json)
                std::printf("%s\n",
                            nlohmann::ordered_json{{"file", file}, {"error", error}}
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                .c_str());
            std::fflush(stdout);
            report(file, error);
            status = kExitFileFailed;
            continue;
        }
        const Description d = describe(sf);
        sfDiscard(sf);
        if (options.json)
            printJson(file, d);
        else
            printText(file, d);
    }
    return status;
}

} // namespace

Command addInfoCommand(CLI::App& parent) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* app = parent.add_subcommand("info", "Describe each file: format, start time, layout");
    app->add_flag("--json", options->json, "One JSON object per file per line");
    app->add_option("FILE", options->files, "Sound files")->required();
    return {app, [options] { return run(*options); }};
}

} // namespace haru_tool
