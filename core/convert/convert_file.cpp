// One file to another format: the direction follows the types of the input and the output name.
#include "convert/block_sources.h"
#include "convert/convert.h"

#include "kavtone/kavtone.h"
#include "recordings/output_file.h"

#include <memory>

namespace haru {

namespace {

constexpr const char* kUnknownOutputFormatText =
    "Cannot tell the output format from the name's extension; use one such as .wav, .flac, .aiff, "
    ".au, .caf or a registered type's (see 'haru formats').";

} // namespace

std::optional<OutputTarget> outputTargetFor(const std::string& out) {
    if (const SOUNDFILETYPE* type = sfFindTypeForName(out)) return OutputTarget{type, 0};
    if (const std::optional<int> format = sndfileFormatFor(out))
        return OutputTarget{nullptr, *format};
    return std::nullopt;
}

bool writeBlocks(BlockSource& in, const OutputTarget& target, const std::string& path,
                 const ConvertSettings& settings, Progress& progress, std::string* error) {
    return target.type ? writeType(in, path, target.type, settings, progress, error)
                       : writeSndfile(in, path, target.sndfileFormat, settings, progress, error);
}

namespace {

bool convertInto(const std::string& in, const OutputTarget& target, const std::string& temporary,
                 const ConvertSettings& settings, Progress& progress, std::string* error) {
    // An input that a module recognises (by its bytes, whatever its name) is read through it.
    std::string notRecognised;
    if (SOUNDFILE* sf = sfOpen(in, &notRecognised)) {
        const std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)> guard(sf, sfDiscard);
        SoundFileBlocks blocks(sf);
        return writeBlocks(blocks, target, temporary, settings, progress, error);
    }
    // Into a registered type, anything libsndfile reads; other outputs take registered types only.
    if (!target.type || sfFindTypeForName(in)) {
        *error = notRecognised;
        return false;
    }
    const auto blocks = SndfileBlocks::open(in, settings.startTime, error);
    if (!blocks || !writeBlocks(*blocks, target, temporary, settings, progress, error))
        return false;
    if (blocks->clipped())
        settings.report(in, std::to_string(blocks->clipped()) +
                                " samples lay outside the 16-bit range and were clipped.");
    return true;
}

} // namespace

bool makeOutput(const std::string& in, const std::string& out, const ConvertSettings& settings,
                const std::string& writeFailures, const WriteOutput& write) {
    const Reporter& report = settings.report;
    const std::optional<OutputTarget> target = outputTargetFor(out);
    if (!target) {
        report(out, kUnknownOutputFormatText);
        return false;
    }
    std::string error;
    const auto output = OutputFile::prepare(in, out, settings.overwrite, &error);
    if (!output) {
        report(out, error);
        return false;
    }
    if (!write(*target, output->temporaryPath(), &error)) {
        report(writeFailures, error);
        return false;
    }
    if (!output->commit(&error)) {
        report(out, error);
        return false;
    }
    return true;
}

bool convertFile(const std::string& in, const std::string& out, const ConvertSettings& settings,
                 Progress& progress) {
    return makeOutput(
        in, out, settings, in,
        [&](const OutputTarget& target, const std::string& temporary, std::string* error) {
            return convertInto(in, target, temporary, settings, progress, error);
        });
}

} // namespace haru
