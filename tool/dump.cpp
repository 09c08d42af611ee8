// haru dump: the re-centred sample values of a file, or of a span of a deployment, one line per
// frame.
#include "channel_list.h"
#include "commands.h"
#include "deployment/span_reader.h"
#include "deployment_options.h"
#include "number_options.h"
#include "recordings/frame_arrays.h"
#include "recordings/recording.h"
#include "recordings/sample_clock.h"
#include "report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>

namespace haru_tool {

namespace {

// Prints samples as text, either from one file, which can be entered at a chosen frame, or from a
// planned span over many. runDump picks the path: without --from and --to it takes dumpFile,
// otherwise it builds a request for dumpSpan. Both fill a buffer that holds one channel after
// another, `stride` values apart, and pass it to printBlock, which turns it into lines. The
// constant counts values over all channels, not frames: with 2 channels a block holds 32768
// frames.
constexpr unsigned long kBlockValues = 64 * 1024;

struct DumpOptions {
    DeploymentOptions deployment;
    SpanOptions span;
    // Kept as typed, so that a refusal can repeat the user's own digits.
    std::optional<std::string> start; // digits, any number of them
    std::optional<std::string> frames;
    std::string channels;
    bool time = false;
};

int dumpUsage(const std::string& text) {
    return usageError("dump", text);
}

// Prints the frames of one block; `order` holds, for each output column, its block index. With a
// clock each line begins with its frame's time, the first frame being `firstFrame`.
bool printBlock(const std::vector<float>& buf, unsigned long count, unsigned long stride,
                const std::vector<unsigned>& order, haru::SampleClock* clock, int64_t firstFrame) {
    std::string text;
    // A rough guess of 8 characters a value, the time counted as three values: 1000 frames of 2
    // columns with times reserve 40000 bytes. A low guess costs only a reallocation.
    text.reserve(count * (order.size() + (clock ? 3 : 0)) * 8);
    char number[32];
    for (unsigned long i = 0; i < count; ++i) {
        if (clock) {
            clock->append(firstFrame + static_cast<int64_t>(i), &text);
            text += ' ';
        }
        for (size_t k = 0; k < order.size(); ++k) {
            if (k) text += ' ';
            // to_chars gives the shortest text that reads back as the same float, whatever the
            // locale, and 32 characters are ample for it. It writes no terminating zero, hence the
            // append up to result.ptr. With a stride of 32768 and order {1, 0}, the first column
            // of frame 5 comes from index 32773.
            const auto result =
                std::to_chars(number, number + sizeof number, buf[order[k] * stride + i]);
            text.append(number, result.ptr);
        }
        text += '\n';
    }
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

bool finishOutput() {
    // Earlier writes may only have reached the buffer, so a full disk can first show here. Success
    // must not be returned without this call.
    if (std::fflush(stdout) == 0) return true;
    report("(standard output)", "Cannot write the values.");
    return false;
}

uint64_t frameLimit(const DumpOptions& options) {
    // Without --frames the largest value stands for no limit; the callers stop at the end of the
    // data instead.
    return options.frames ? saturatingWhole(*options.frames) : std::numeric_limits<uint64_t>::max();
}

int dumpFile(const DumpOptions& options, const std::vector<unsigned>& channels) {
    const std::string& file = options.deployment.paths.front();
    const haru::RecordingPtr recording = openOrReport(file);
    if (!recording) return kExitFileFailed;
    std::string error;
    // Reads deliver the selected channels in channel order; columns follow the list's order.
    std::vector<unsigned> order;
    // For --channels 3,1 the reads deliver channel 1 and then channel 3, so order becomes {1, 0}
    // and channel 3 is printed first.
    if (!haru::selectColumns(*recording, channels, &order, &error)) {
        report(file, error);
        return kExitFileFailed;
    }
    const uint64_t frames = recording->frames();
    if (options.start) {
        const uint64_t start = saturatingWhole(*options.start);
        // A start equal to the frame count is allowed and prints nothing: in a file of 1000
        // frames, 1000 succeeds with no lines and 1001 is refused.
        if (start > frames) {
            report(file, "--start " + *options.start +
                             " lies past the end of the file, which has " + std::to_string(frames) +
                             " frames: give a frame from 0 to " + std::to_string(frames) + ".");
            return kExitFileFailed;
        }
        if (!recording->seek(start, &error)) {
            report(file, error);
            return kExitFileFailed;
        }
    }
    const unsigned selectedCount = recording->selectedCount();
    // Taken after the seek, so that the times printed count from the recording's first frame and
    // not from --start.
    const uint64_t position = recording->tell();
    uint64_t left = std::min(recording->framesLeft(), frameLimit(options));
    // Without a start time, times count from the recording's first frame.
    std::optional<haru::SampleClock> clock =
        options.time ? std::optional(haru::SampleClock(recording->info().startTime.value_or(0),
                                                       recording->sampleRate()))
                     : std::nullopt;

    // At least one frame, however many channels are selected; a stride of 0 would keep the loop
    // below from ever ending.
    const unsigned long stride = std::max(1UL, kBlockValues / selectedCount);
    std::vector<float> buf(stride * selectedCount);
    for (uint64_t done = 0; left > 0;) {
        // The last block may be shorter, but the stride stays the same, since it tells both the
        // read and printBlock where each channel begins.
        const unsigned long n = static_cast<unsigned long>(std::min<uint64_t>(left, stride));
        if (!recording->read(n, buf.data(), stride, &error)) {
            report(file, error);
            return kExitFileFailed;
        }
        if (!printBlock(buf, n, stride, order, clock ? &*clock : nullptr,
                        static_cast<int64_t>(position + done))) {
            report("(standard output)", "Cannot write the values.");
            return kExitFileFailed;
        }
        left -= n;
        done += n;
    }
    return finishOutput() ? kExitSuccess : kExitFileFailed;
}

// The span's frames as the reader delivers them: samples as they are, gaps (with --gaps zero) as
// zeros; with --time each at its own time, counted from the start of its run.
int dumpSpan(const DumpOptions& options, haru::SpanRequest request) {
    const std::string where; // messages about the span as a whole name no file
    // The last argument lets a refused gap be explained with the --gaps choices, which this
    // command offers.
    const auto span = planSpanOf(options.deployment, false, request, where, true);
    if (!span) return kExitFileFailed;
    const haru::SpanPlan& plan = span->plan;
    const auto columns = static_cast<unsigned>(plan.channels.size());
    std::vector<unsigned> order(columns);
    // The requested channels are already part of the plan, so the columns are printed just as the
    // reader delivers them.
    std::iota(order.begin(), order.end(), 0U);
    const unsigned long stride = std::max(1UL, kBlockValues / columns);
    std::vector<float> buf(stride * columns);
    // The reader keeps references to the deployment and the plan, so `span` has to outlive it.
    haru::SpanReader reader(span->deployment, plan);
    std::string error;
    // Only --frames bounds this count; the end of the span is found by the empty piece below.
    for (uint64_t left = frameLimit(options); left > 0;) {
        haru::SpanPiece piece;
        const auto n = static_cast<unsigned long>(std::min<uint64_t>(left, stride));
        if (!reader.read(n, buf.data(), stride, &piece, &error)) {
            report(where, error);
            return kExitFileFailed;
        }
        if (piece.frames == 0) break;
        // A gap's frames are written as zeros here, so that nothing left in the buffer from an
        // earlier piece is printed as samples.
        if (piece.gap)
            for (unsigned c = 0; c < columns; ++c)
                std::fill_n(buf.begin() + c * stride, piece.frames, 0.0f);
        const haru::Run& run = span->deployment.runs()[piece.run];
        // Made anew for each piece, because the next one may belong to another run with its own
        // start time and rate; piece.runFrame counts within that run.
        std::optional<haru::SampleClock> clock =
            options.time ? std::optional(haru::SampleClock(run.startTime, run.sampleRate))
                         : std::nullopt;
        if (!printBlock(buf, piece.frames, stride, order, clock ? &*clock : nullptr,
                        piece.runFrame)) {
            report("(standard output)", "Cannot write the values.");
            return kExitFileFailed;
        }
        // A piece can hold fewer frames than were asked for, so the count goes down by what was
        // delivered and not by n.
        left -= piece.frames;
    }
    // All the lines may have been printed and the status still be a failure, when unreadable files
    // touched the span.
    return finishOutput() ? span->status() : kExitFileFailed;
}

int runDump(const DumpOptions& options) {
    std::vector<unsigned> channels;
    // An empty list is passed on as it is when --channels was not given.
    if (!options.channels.empty()) {
        const auto parsed = parseChannelList(options.channels);
        if (!parsed)
            return dumpUsage("--channels: '" + options.channels +
                             "' is not a channel list such as 1,3 or 2-4");
        channels = *parsed;
    }
    // One end alone counts as given, so a half span is refused by spanRequest and never falls back
    // to dumping a whole file.
    if (!options.span.given()) {
        if (const std::string refusal = oneFileRefusal(options.deployment.paths); !refusal.empty())
            return dumpUsage(refusal);
        return dumpFile(options, channels);
    }
    if (options.start)
        return dumpUsage("--start counts the frames of one file; a span begins at --from");
    std::string error;
    std::optional<haru::SpanRequest> request = spanRequest(options.span, &error);
    if (!request) return dumpUsage(error);
    request->channels = channels;
    return dumpSpan(options, *request);
}

} // namespace

Command addDumpCommand(CLI::App& parent) {
    // Held by the returned callback too: the parser fills these fields, and the command reads
    // them, after this function has returned.
    auto options = std::make_shared<DumpOptions>();
    CLI::App* app = parent.add_subcommand(
        "dump", "Print the re-centred sample values of a file, or of a span of a deployment, one "
                "line per frame");
    app->add_option("--start", options->start, "First frame to print (from 0), reached by seeking")
        ->type_name("FRAME")
        ->check(wholeNumberOrMore(0));
    app->add_option("--frames", options->frames, "How many frames to print (default: to the end)")
        ->type_name("N")
        ->check(wholeNumberOrMore(0));
    app->add_option("--channels", options->channels, "Channels to print, from 1: e.g. 1,3 or 2-4")
        ->type_name("LIST");
    app->add_flag("--time", options->time,
                  "Begin each line with the frame's time in seconds since 1970 (to the hundredth, "
                  "or as many decimals as the rate needs)");
    // The span is optional here, so --from and --to need each other, and --gaps is offered but
    // needs the span.
    addSpanOptions(app, options->span, false, true);
    addDeploymentOptions(app, options->deployment);
    app->footer(
        "A single file is dumped from --start on. With --from and --to, the PATHs (files and "
        "directories)\nare a deployment and the span between the two times is dumped "
        "across its files, as extract\ntakes it.");
    return {app, [options] { return runDump(*options); }};
}

} // namespace haru_tool
