// One file to another format: the direction follows the types of the input and the output name.
#include "convert/block_sources.h"
#include "convert/convert.h"

#include "kavtone/kavtone.h"
#include "recordings/output_file.h"

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace haru {

namespace {

constexpr const char* kUnknownOutputFormatText =
    "Cannot tell the output format from the name's extension; use one such as .wav, .flac, "
    ".aiff, .au, .caf, .ogg or a registered type's (see 'haru formats').";

// The refusals that come before any file is touched, for an output `name` reported as `where`;
// false after reporting one.
bool acceptable(const std::string& name, const std::string& where,
                const std::optional<OutputTarget>& target, const ConvertSettings& settings) {
    std::string refusal;
    // The unknown format is tested first because startTimeRefusal gives "" for a name without a
    // format and leaves that case to this message.
    if (!target)
        refusal = kUnknownOutputFormatText;
    else if (settings.startTime)
        refusal = startTimeRefusal(name);
    if (refusal.empty()) return true;
    settings.report(where, refusal);
    return false;
}

// `name` decides which notes apply and `where` is what they are reported about; the two differ for
// standard output, whose name is made up.
void reportLosses(const std::string& name, const std::string& where, const Reporter& report) {
    for (const std::string& note : lossNotes(name))
        report(where, note);
}

// Writes the recording and notes, about the input, what a registered type cannot keep of it and
// the samples that had to be clipped.
bool writeInput(const std::string& in, Recording& recording, const OutputTarget& target,
                const WriteTarget& out, const ConvertSettings& settings, Progress& progress,
                std::string* error) {
    RecordingBlocks blocks(recording);
    // The notes below follow a complete write, so a failed conversion reports its error alone. The
    // clipped count is also final only once every block has been read.
    if (!writeBlocks(blocks, target, out, settings, progress, error)) return false;
    if (target.type && blocks.shape().position)
        settings.report(in, positionNotKept(*blocks.shape().position));
    if (blocks.clipped())
        settings.report(in, std::to_string(blocks.clipped()) +
                                " samples lay outside the 16-bit range and were clipped.");
    return true;
}

// The input is opened only when makeOutput calls this, after the output's name and path were
// accepted. If opening fails, *error already holds the reason and nothing is written.
bool convertInto(const std::string& in, const OutputTarget& target, const std::string& temporary,
                 const ConvertSettings& settings, Progress& progress, std::string* error) {
    const RecordingPtr recording = openRecording(in, error);
    return recording && writeInput(in, *recording, target, {temporary}, settings, progress, error);
}

} // namespace

std::optional<OutputTarget> outputTargetFor(const std::string& out) {
    // Registered types are looked up first, so an extension known to both goes to the module.
    // sndfileFormat stays 0 then, and writeBlocks does not look at it.
    if (const SOUNDFILETYPE* type = sfFindTypeForName(out)) return OutputTarget{type, 0};
    if (const std::optional<int> format = sndfileFormatFor(out))
        return OutputTarget{nullptr, *format};
    return std::nullopt;
}

bool writeBlocks(BlockSource& in, const OutputTarget& target, const WriteTarget& out,
                 const ConvertSettings& settings, Progress& progress, std::string* error) {
    // A module writes by path, so out.fd is not used here and a registered type needs out.path
    // filled in. writeType gets the settings and applies the start time itself.
    if (target.type) return writeType(in, out.path, target.type, settings, progress, error);
    const Metadata metadata{settings.startTime ? settings.startTime : in.shape().startTime,
                            in.shape().position};
    return writeSndfile(in, out, target.sndfileFormat, metadata, progress, error);
}

// The steps run from cheapest to final: check the name, prepare the temporary file, fill it,
// commit it. Each return before commit() drops `output` uncommitted, so `out` is not replaced by a
// partial file.
bool makeOutput(const std::string& in, const std::string& out, const ConvertSettings& settings,
                const std::string& writeFailures, bool noteLosses, const WriteOutput& write) {
    const Reporter& report = settings.report;
    const std::optional<OutputTarget> target = outputTargetFor(out);
    if (!acceptable(out, out, target, settings)) return false;
    std::string error;
    const auto output = OutputFile::prepare(in, out, settings.overwrite, &error);
    if (!output) {
        report(out, error);
        return false;
    }
    // Reported under a name of the caller's choosing, because a failure here may come from the
    // source: convertOne passes the input's name.
    if (!write(*target, output->temporaryPath(), &error)) {
        report(writeFailures, error);
        return false;
    }
    if (!output->commit(&error)) {
        report(out, error);
        return false;
    }
    // Losses are noted only once the output is in place.
    if (noteLosses) reportLosses(out, out, report);
    return true;
}

bool convertOne(const std::string& in, const std::string& out, const ConvertSettings& settings,
                Progress& progress, bool noteLosses) {
    std::error_code ec;
    // Tested before makeOutput, which would judge a directory by its extension and answer with the
    // unknown-format text. With the error_code overload a path that does not exist simply gives
    // false, and the conversion goes on.
    if (std::filesystem::is_directory(out, ec)) {
        settings.report(out, "The output is a directory; to convert into it, give the format with "
                             "--to (e.g. --to wav).");
        return false;
    }
    return makeOutput(
        in, out, settings, in, noteLosses,
        [&](const OutputTarget& target, const std::string& temporary, std::string* error) {
            return convertInto(in, target, temporary, settings, progress, error);
        });
}

bool convertFile(const std::string& in, const std::string& out, const ConvertSettings& settings,
                 Progress& progress) {
    return convertOne(in, out, settings, progress, true);
}

// A missing format is reported before a terminal, so a call with both problems hears about the
// format first. Whether the format can be written is left to standardOutputTarget.
std::string standardOutputProblem(const std::optional<std::string>& format, bool terminal,
                                  const std::string& option) {
    if (!format)
        return "- is standard output: give its format with " + option + " (" + kStreamedFormats +
               ")";
    if (terminal) return "standard output is a terminal; send it to a file or a pipe";
    return "";
}

namespace {

constexpr const char* kStandardOutputWhere = "(standard output)";

// The target of standard output in `format`, or nothing after reporting why there is none.
std::optional<OutputTarget> standardOutputTarget(const std::string& format,
                                                 const ConvertSettings& settings) {
    // The lookups go by a name's extension, so standard output gets a made-up name that carries
    // the format.
    const std::string name = std::string(kStandardOutputName) + "." + format;
    const std::optional<OutputTarget> target = outputTargetFor(name);
    // Standard output has no path, which is what writeType needs, so registered types are turned
    // away here before the general checks.
    if (target && target->type) {
        settings.report(kStandardOutputWhere,
                        "HaruII files are written to a file, not to standard output; give an "
                        "output name.");
        return std::nullopt;
    }
    if (!acceptable(name, kStandardOutputWhere, target, settings)) return std::nullopt;
    return target;
}

} // namespace

// There is no temporary file on this route: a failure midway can leave part of the sound already
// sent. That is why the format and start time are settled before the input is opened.
bool convertToStandardOutput(const std::string& in, const std::string& format,
                             const ConvertSettings& settings, Progress& progress) {
    const std::optional<OutputTarget> target = standardOutputTarget(format, settings);
    if (!target) return false;
    std::string error;
    const RecordingPtr recording = openRecording(in, &error);
    // Whichever of the two steps fails has filled `error`, so one report serves both. The target
    // has an empty path and the descriptor, which the writer leaves open.
    if (!recording ||
        !writeInput(in, *recording, *target, {{}, STDOUT_FILENO}, settings, progress, &error)) {
        settings.report(in, error);
        return false;
    }
    reportLosses(std::string(kStandardOutputName) + "." + format, kStandardOutputWhere,
                 settings.report);
    return true;
}

// The caller supplies the blocks, so this goes straight to writeBlocks and gives none of
// writeInput's notes on clipped samples; a caller that wants them must count for itself.
bool streamToStandardOutput(BlockSource& blocks, const std::string& source,
                            const std::string& format, const ConvertSettings& settings,
                            Progress& progress) {
    const std::optional<OutputTarget> target = standardOutputTarget(format, settings);
    if (!target) return false;
    std::string error;
    if (!writeBlocks(blocks, *target, {{}, STDOUT_FILENO}, settings, progress, &error)) {
        settings.report(source, error);
        return false;
    }
    reportLosses(std::string(kStandardOutputName) + "." + format, kStandardOutputWhere,
                 settings.report);
    return true;
}

} // namespace haru
