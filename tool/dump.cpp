// haru dump: the re-centred sample values of a file, one line per frame.
#include "channel_list.h"
#include "commands.h"
#include "kavtone/kavtone.h"
#include "number_options.h"
#include "recordings/frame_arrays.h"
#include "recordings/sound_file.h"
#include "report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

namespace haru_tool {

namespace {

constexpr unsigned long kBlockValues = 64 * 1024;

struct DumpOptions {
    std::optional<std::string> start; // digits, any number of them
    std::optional<std::string> frames;
    std::string channels;
    std::string file;
};

// Prints the frames of one block; `order` holds, for each output column, its block index.
bool printBlock(const std::vector<float>& buf, unsigned long count, unsigned long stride,
                const std::vector<unsigned>& order) {
    std::string text;
    text.reserve(count * order.size() * 8);
    char number[32];
    for (unsigned long i = 0; i < count; ++i) {
        for (size_t k = 0; k < order.size(); ++k) {
            if (k) text += ' ';
            const auto result =
                std::to_chars(number, number + sizeof number, buf[order[k] * stride + i]);
            text.append(number, result.ptr);
        }
        text += '\n';
    }
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

int dumpFile(const DumpOptions& options, const std::vector<unsigned>& channels) {
    const std::string& file = options.file;
    const haru::SoundFilePtr opened = openOrReport(file);
    if (!opened) return kExitFileFailed;
    SOUNDFILE* sf = opened.get();
    std::string error;
    // Reads deliver the selected channels in channel order; columns follow the list's order.
    std::vector<unsigned> order;
    if (!haru::selectColumns(sf, channels, &order, &error)) {
        report(file, error);
        return kExitFileFailed;
    }
    if (options.start) {
        const uint64_t start = saturatingWhole(*options.start);
        if (start > sf->nFrames) {
            report(file, "--start " + *options.start +
                             " lies past the end of the file, which has " +
                             std::to_string(sf->nFrames) + " frames: give a frame from 0 to " +
                             std::to_string(sf->nFrames) + ".");
            return kExitFileFailed;
        }
        if (!sfSeek(sf, static_cast<int64_t>(start), &error)) {
            report(file, error);
            return kExitFileFailed;
        }
    }
    const unsigned selectedCount = sfSelectedChannelCount(sf);
    const uint64_t position = static_cast<uint64_t>(sfTell(sf));
    uint64_t left = position < sf->nFrames ? sf->nFrames - position : 0;
    if (options.frames) left = std::min(left, saturatingWhole(*options.frames));

    const unsigned long stride = std::max(1UL, kBlockValues / selectedCount);
    std::vector<float> buf(stride * selectedCount);
    while (left > 0) {
        const unsigned long n = static_cast<unsigned long>(std::min<uint64_t>(left, stride));
        if (!sfRead(sf, n, buf.data(), static_cast<long>(stride), &error)) {
            report(file, error);
            return kExitFileFailed;
        }
        if (!printBlock(buf, n, stride, order)) {
            report("(standard output)", "Cannot write the values.");
            return kExitFileFailed;
        }
        left -= n;
    }
    if (std::fflush(stdout) != 0) {
        report("(standard output)", "Cannot write the values.");
        return kExitFileFailed;
    }
    return kExitSuccess;
}

} // namespace

Command addDumpCommand(CLI::App& parent) {
    auto options = std::make_shared<DumpOptions>();
    CLI::App* app =
        parent.add_subcommand("dump", "Print the re-centred sample values, one line per frame");
    app->add_option("--start", options->start, "First frame to print (from 0), reached by seeking")
        ->type_name("FRAME")
        ->check(wholeNumberOrMore(0));
    app->add_option("--frames", options->frames, "How many frames to print (default: to the end)")
        ->type_name("N")
        ->check(wholeNumberOrMore(0));
    app->add_option("--channels", options->channels, "Channels to print, from 1: e.g. 1,3 or 2-4")
        ->type_name("LIST");
    app->add_option("FILE", options->file, "Sound file")->required();
    return {app, [options] {
                std::vector<unsigned> channels;
                if (!options->channels.empty()) {
                    const auto parsed = parseChannelList(options->channels);
                    if (!parsed) {
                        std::fprintf(stderr,
                                     "haru: --channels: '%s' is not a channel list such as 1,3 or "
                                     "2-4 (see 'haru dump --help')\n",
                                     options->channels.c_str());
                        return kExitUsage;
                    }
                    channels = *parsed;
                }
                return dumpFile(*options, channels);
            }};
}

} // namespace haru_tool
