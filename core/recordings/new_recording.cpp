// New recordings: a temporary file created through the type that claims the name, renamed into
// place when complete.
#include "recordings/new_recording.h"

namespace haru {

namespace {

// What the loaded types' patterns are, for a name that none of them claims.
std::string knownPatterns() {
    std::string text;
    for (const SOUNDFILETYPE* type : sfTypes())
        for (const char* pattern : type->patterns)
            if (pattern) text += std::string(text.empty() ? "" : " ") + "*." + pattern;
    return text.empty() ? "none: no format modules are loaded" : text;
}

} // namespace

NewRecording::NewRecording(std::unique_ptr<OutputFile> output, SoundFilePtr file, unsigned channels)
    : output_(std::move(output)), file_(std::move(file)), channels_(channels) {}

std::unique_ptr<NewRecording> NewRecording::create(const std::string& path, double startTime,
                                                   double sampleRate, unsigned channels,
                                                   bool overwrite, std::string* error) {
    const SOUNDFILETYPE* type = sfFindTypeForName(path);
    if (type == nullptr) {
        *error = "No loaded file type writes files named like this; their names match " +
                 knownPatterns() + ".";
        return nullptr;
    }
    std::unique_ptr<OutputFile> output = OutputFile::prepare("", path, overwrite, error);
    if (!output) return nullptr;
    SoundFilePtr file(
        sfCreate(output->temporaryPath(), type, startTime, sampleRate, channels, error), sfDiscard);
    if (!file) return nullptr;
    return std::unique_ptr<NewRecording>(
        new NewRecording(std::move(output), std::move(file), channels));
}

bool NewRecording::write(const void* data, uint64_t frames, SampleType type, std::string* error) {
    if (!file_) {
        *error = "The recording is finished; nothing more can be written to it.";
        return false;
    }
    if (!writeFrames(file_.get(), frames, type, data, &clipped_, error)) return false;
    frames_ += frames;
    return true;
}

bool NewRecording::finish(std::string* error) {
    if (!file_) {
        *error = "The recording is finished already.";
        return false;
    }
    // sfClose frees the record whether or not it succeeds.
    const bool closed = sfClose(file_.release(), error);
    return closed && output_->commit(error);
}

} // namespace haru
