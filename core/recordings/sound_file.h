// Sound files opened through the host library, closed when their owner goes. Every opening
// passes the checks of recordings/recording_file.h first.
#pragma once

#include "kavtone/kavtone.h"

#include <memory>
#include <string>

namespace haru {

using SoundFilePtr = std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)>;

// Why an opening failed.
struct OpenFailure {
    bool file = false;   // the file itself cannot be read as a recording (missing, not a regular
                         // file, empty, ...), whatever its format; false when a format refused it
    int systemError = 0; // the system's error number, when it said why
};

// Opens the file for reading through the loaded modules; null with the reason in *error.
SoundFilePtr openSoundFile(const std::string& path, std::string* error);
// The same, saying in *failure why it failed.
SoundFilePtr openSoundFile(const std::string& path, std::string* error, OpenFailure* failure);
// The same; on failure *systemError is the system's error number when the file itself could not
// be opened (missing, a directory, not readable) and 0 otherwise.
SoundFilePtr openSoundFile(const std::string& path, std::string* error, int* systemError);
// Opens a recording whose bytes come from a source rather than a file of this system (an object
// of the application's language, a remote object read in ranges); `name` gives the extension.
// Its samples are read from the source on the reading thread only: open it again for another.
SoundFilePtr openSoundSource(SfByteSource source, const std::string& name, std::string* error);

} // namespace haru
