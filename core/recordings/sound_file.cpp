/*
 * Opens the host's sound files from a path or a byte source and wraps each in a pointer that calls
 * sfDiscard. The path overloads all go through the one with an OpenFailure, which opens the
 * descriptor itself before handing it to the host.
 */
#include "recordings/sound_file.h"
#include "recordings/recording_file.h"

#include <utility>

namespace haru {

SoundFilePtr openSoundFile(const std::string& path, std::string* error, OpenFailure* failure) {
    *failure = {};
    uint64_t size = 0;
    const int fd = openRecordingFile(path, &size, error, &failure->systemError);
    if (fd < 0) {
        // Marks a failure to open the path itself; a refusal by the host does not set it.
        failure->file = true;
        return {nullptr, sfDiscard};
    }
    // Named before the host takes the descriptor, which it closes on failure.
    const std::string cutShort = cutShortHeaderText(fd, size);
    SOUNDFILE* sf = sfOpenDescriptor(fd, path, error);
    if (!sf && !cutShort.empty()) *error = cutShort;
    return SoundFilePtr(sf, sfDiscard);
}

SoundFilePtr openSoundFile(const std::string& path, std::string* error) {
    OpenFailure failure;
    return openSoundFile(path, error, &failure);
}

SoundFilePtr openSoundFile(const std::string& path, std::string* error, int* systemError) {
    OpenFailure failure;
    SoundFilePtr file = openSoundFile(path, error, &failure);
    *systemError = failure.systemError;
    return file;
}

SoundFilePtr openSoundSource(SfByteSource source, const std::string& name, std::string* error) {
    return SoundFilePtr(sfOpenSource(std::move(source), name, error), sfDiscard);
}

} // namespace haru
