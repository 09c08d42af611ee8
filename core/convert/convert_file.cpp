// One file to another format: the direction follows the types of the input and the output name.
#include "convert/convert.h"

#include "kavtone/kavtone.h"
#include "recordings/output_file.h"
#include "recordings/recording_info.h"
#include "recordings/sound_file.h"

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace haru {

namespace {

// Where a conversion goes: a registered type written through its module, or a libsndfile format.
struct Target {
    const SOUNDFILETYPE* type = nullptr;
    int sndfileFormat = 0;
};

std::optional<Target> targetFor(const std::string& out) {
    if (const SOUNDFILETYPE* type = sfFindTypeForName(out)) return Target{type, 0};
    if (const std::optional<int> format = sndfileFormatFor(out)) return Target{nullptr, *format};
    return std::nullopt;
}

const char* const kUnknownFormat =
    "Cannot tell the output format from the name's extension; use one such as .wav, .flac, "
    ".aiff, .au, .caf, .ogg or a registered type's (see 'haru formats').";

// A file that a module reads, written into a libsndfile format with its metadata.
bool writeOpened(SOUNDFILE* in, const WriteTarget& out, int format, const ConvertSettings& settings,
                 Progress& progress, std::string* error) {
    Metadata metadata = describeOpened(in).metadata();
    if (settings.startTime) metadata.startTime = settings.startTime;
    return writeSndfile(in, out, format, metadata, progress, error);
}

bool convertInto(const std::string& in, const Target& target, const WriteTarget& out,
                 const ConvertSettings& settings, Progress& progress, std::string* error) {
    if (target.type) {
        // An input that a module recognises (by its bytes, whatever its name) is read through it.
        std::string notRecognised;
        if (SOUNDFILE* sf = sfOpen(in, &notRecognised)) {
            const SoundFilePtr guard(sf, sfDiscard);
            return copyBetweenTypes(sf, in, out.path, target.type, settings, progress, error);
        }
        if (sfFindTypeForName(in)) {
            *error = notRecognised;
            return false;
        }
        uint64_t clipped = 0;
        if (!writeHaru(in, out.path, target.type, settings, progress, error, &clipped))
            return false;
        if (clipped)
            settings.report(in, std::to_string(clipped) +
                                    " samples lay outside the 16-bit range and were clipped.");
        return true;
    }
    SOUNDFILE* sf = sfOpen(in, error);
    if (!sf) return false;
    const SoundFilePtr guard(sf, sfDiscard);
    return writeOpened(sf, out, target.sndfileFormat, settings, progress, error);
}

// The refusals that come before any file is touched, for an output `name` reported as `where`;
// false after reporting one.
bool acceptable(const std::string& name, const std::string& where,
                const std::optional<Target>& target, const ConvertSettings& settings) {
    std::string refusal;
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec))
        refusal = "The output is a directory; to convert into it, give the format with --to (e.g. "
                  "--to wav).";
    else if (!target)
        refusal = kUnknownFormat;
    else if (settings.startTime)
        refusal = startTimeRefusal(name);
    if (refusal.empty()) return true;
    settings.report(where, refusal);
    return false;
}

void reportLosses(const std::string& name, const std::string& where, const Reporter& report) {
    for (const std::string& note : lossNotes(name))
        report(where, note);
}

} // namespace

bool convertOne(const std::string& in, const std::string& out, const ConvertSettings& settings,
                Progress& progress, bool noteLosses) {
    const Reporter& report = settings.report;
    const std::optional<Target> target = targetFor(out);
    if (!acceptable(out, out, target, settings)) return false;
    std::string error;
    const auto output = OutputFile::prepare(in, out, settings.overwrite, &error);
    if (!output) {
        report(out, error);
        return false;
    }
    if (!convertInto(in, *target, {output->temporaryPath()}, settings, progress, &error)) {
        report(in, error);
        return false;
    }
    if (!output->commit(&error)) {
        report(out, error);
        return false;
    }
    if (noteLosses) reportLosses(out, out, report);
    return true;
}

bool convertFile(const std::string& in, const std::string& out, const ConvertSettings& settings,
                 Progress& progress) {
    return convertOne(in, out, settings, progress, true);
}

bool convertToStandardOutput(const std::string& in, const std::string& format,
                             const ConvertSettings& settings, Progress& progress) {
    const std::string name = std::string(kStandardOutputName) + "." + format;
    const std::string where = "(standard output)";
    const std::optional<Target> target = targetFor(name);
    if (target && target->type) {
        settings.report(where, "HaruII files are written to a file, not to standard output; "
                               "give an output name.");
        return false;
    }
    if (!acceptable(name, where, target, settings)) return false;
    std::string error;
    SOUNDFILE* sf = sfOpen(in, &error);
    if (!sf) {
        settings.report(in, error);
        return false;
    }
    const SoundFilePtr guard(sf, sfDiscard);
    if (!writeOpened(sf, {{}, STDOUT_FILENO}, target->sndfileFormat, settings, progress, &error)) {
        settings.report(in, error);
        return false;
    }
    reportLosses(name, where, settings.report);
    return true;
}

} // namespace haru
