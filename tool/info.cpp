// haru info: what each file says about itself, as text or one JSON object per line.
#include "commands.h"
#include "recordings/recording.h"
#include "recordings/time_text.h"
#include "report.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

namespace haru_tool {

namespace {

using Json = nlohmann::ordered_json;

// Opens the named files one after another and prints what their headers tell, as an aligned text
// block or as one line of JSON. Both printers take the same RecordingInfo but treat absent values
// differently: the text mostly leaves the line out, while the JSON keeps the key with null. A file
// that cannot be opened is reported and the loop goes on, with the failure kept for the exit
// status.
struct InfoOptions {
    bool json = false;
    std::vector<std::string> files;
};

// The shortest fixed-point text that reads back as the same double.
std::string fixedText(double value) {
    // The smallest double, 5e-324, takes 326 characters in this notation and the largest has 309
    // digits, so the buffer cannot run out and the result's error code needs no check.
    char text[400]; // fixed notation of any double
    // to_chars writes no closing null, so the string is built from the end pointer it returns.
    // 48000.0 becomes "48000" and 0.1 stays "0.1".
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

std::string timeLine(const std::optional<double>& t) {
    if (!t) return "none";
    return haru::formatUtc(*t) + " (" + haru::formatEpoch(*t) + " s since 1970)";
}

std::string positionLine(const haru::PositionTag& p) {
    return p.text() + " (tag " + std::to_string(p.number) + ", latitude " +
           std::to_string(p.latitude) + ", longitude " + std::to_string(p.longitude) + ")";
}

void printText(const std::string& file, const haru::RecordingInfo& d) {
    std::string text = file + "\n";
    const auto line = [&text](const char* label, const std::string& value) {
        char head[32];
        // Pads the label to 13 characters after two spaces, so values line up in one column. The
        // longest labels, such as "sample rate:", have 12, which leaves at least one space.
        std::snprintf(head, sizeof head, "  %-13s", label);
        text += head + value + "\n";
    };
    line("format:", d.format);
    line("start time:", timeLine(d.startTime));
    line("sample rate:", fixedText(d.sampleRate) + " Hz");
    line("channels:", std::to_string(d.channels));
    if (d.sampleSize)
        line("sample size:",
             std::to_string(*d.sampleSize) + (*d.sampleSize == 1 ? " byte" : " bytes"));
    if (d.dataOffset) line("data offset:", std::to_string(*d.dataOffset));
    line("frames:", std::to_string(d.frames));
    line("duration:", fixedText(d.duration()) + " s");
    // Without a start time there is no end line, though the start line above still says "none".
    if (d.startTime) line("end time:", timeLine(d.endTime()));
    if (const char* variant = haru::variantName(d.variant)) line("variant:", variant);
    if (d.position) line("position:", positionLine(*d.position));
    // Zero trailing bytes and an unknown count both give no line here; the JSON tells them apart
    // as 0 and null.
    if (d.trailingBytes && *d.trailingBytes > 0)
        line("trailing:",
             std::to_string(*d.trailingBytes) + " bytes after the last whole frame, not read");
    std::fputs(text.c_str(), stdout);
}

// Keeps the key in the object when the value is absent, so readers find the same keys for every
// file that opened.
template <class T> Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json timeOrNull(const std::optional<double>& t) {
    return t ? Json(haru::formatIsoUtc(*t)) : Json(nullptr);
}

void printJson(const std::string& file, const haru::RecordingInfo& d) {
    Json position = nullptr;
    if (d.position)
        position = {{"tag", d.position->text()},
                    {"tag_number", d.position->number},
                    {"latitude", d.position->latitude},
                    {"longitude", d.position->longitude}};
    const char* variant = haru::variantName(d.variant);
    // The ordered JSON type keeps the keys in the order written here. Times appear twice, as a
    // number and as ISO text.
    const Json object = {
        {"file", file},
        {"format", d.format},
        {"start_time", orNull(d.startTime)},
        {"start_time_utc", timeOrNull(d.startTime)},
        {"sample_rate", d.sampleRate},
        {"channels", d.channels},
        {"sample_size", orNull(d.sampleSize)},
        {"data_offset", orNull(d.dataOffset)},
        {"frames", d.frames},
        {"duration", d.duration()},
        {"end_time", orNull(d.endTime())},
        {"end_time_utc", timeOrNull(d.endTime())},
        {"variant", variant ? Json(variant) : Json(nullptr)},
        {"position", position},
        {"trailing_bytes", orNull(d.trailingBytes)},
    };
    // An indent of -1 keeps the object on one line. File names may hold bytes that are not UTF-8;
    // the replace handler substitutes them where dump would otherwise throw.
    std::printf("%s\n", object.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

int runInfo(const InfoOptions& options) {
    int status = kExitSuccess;
    for (const std::string& file : options.files) {
        std::string error;
        const haru::RecordingPtr recording = haru::openRecording(file, &error);
        if (!recording) {
            // A failed file still gets its line in JSON mode, with an "error" key, so the output
            // has one line per file asked for.
            if (options.json)
                std::printf("%s\n", Json{{"file", file}, {"error", error}}
                                        .dump(-1, ' ', false, Json::error_handler_t::replace)
                                        .c_str());
            // Pushes out what is still buffered, so that the report comes after the output of the
            // files before it.
            std::fflush(stdout);
            report(file, error);
            // Later files that open do not reset this.
            status = kExitFileFailed;
            continue;
        }
        if (options.json)
            printJson(file, recording->info());
        else
            printText(file, recording->info());
    }
    return status;
}

} // namespace

Command addInfoCommand(CLI::App& parent) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* app = parent.add_subcommand(
        "info", "Describe each file (HaruII, or any libsndfile reads): format, times, layout");
    app->add_flag("--json", options->json, "One JSON object per file per line");
    app->add_option("FILE", options->files, "Sound files")->required();
    return {app, [options] { return runInfo(*options); }};
}

} // namespace haru_tool
