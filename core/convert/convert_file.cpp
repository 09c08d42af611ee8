// One file to another format: the direction follows the types of the input and the output name.
#include "convert/convert.h"

#include "kavtone/kavtone.h"
#include "recordings/output_file.h"

#include <memory>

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

bool convertInto(const std::string& in, const Target& target, const std::string& temporary,
                 const ConvertSettings& settings, Progress& progress, std::string* error) {
    if (target.type) {
        // An input that a module recognises (by its bytes, whatever its name) is read through it.
        std::string notRecognised;
        if (SOUNDFILE* sf = sfOpen(in, &notRecognised)) {
            const std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)> guard(sf, sfDiscard);
            return copyBetweenTypes(sf, temporary, target.type, settings, progress, error);
        }
        if (sfFindTypeForName(in)) {
            *error = notRecognised;
            return false;
        }
    }
    if (target.type) {
        uint64_t clipped = 0;
        if (!writeHaru(in, temporary, target.type, settings, progress, error, &clipped))
            return false;
        if (clipped)
            settings.report(in, std::to_string(clipped) +
                                    " samples lay outside the 16-bit range and were clipped.");
        return true;
    }
    SOUNDFILE* sf = sfOpen(in, error);
    if (!sf) return false;
    const std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)> guard(sf, sfDiscard);
    return writeSndfile(sf, temporary, target.sndfileFormat, settings, progress, error);
}

} // namespace

bool convertFile(const std::string& in, const std::string& out, const ConvertSettings& settings,
                 Progress& progress) {
    const Reporter& report = settings.report;
    const std::optional<Target> target = targetFor(out);
    if (!target) {
        report(out, "Cannot tell the output format from the name's extension; use one such as "
                    ".wav, .flac, .aiff, .au, .caf or a registered type's (see 'haru formats').");
        return false;
    }
    std::string error;
    const auto output = OutputFile::prepare(in, out, settings.overwrite, &error);
    if (!output) {
        report(out, error);
        return false;
    }
    if (!convertInto(in, *target, output->temporaryPath(), settings, progress, &error)) {
        report(in, error);
        return false;
    }
    if (!output->commit(&error)) {
        report(out, error);
        return false;
    }
    return true;
}

} // namespace haru
