// Sound files opened through the host library, closed when their owner goes.
#pragma once

#include "kavtone/kavtone.h"

#include <memory>
#include <string>

namespace haru {

using SoundFilePtr = std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)>;

// Opens the file for reading through the loaded modules; null with the reason in *error.
SoundFilePtr openSoundFile(const std::string& path, std::string* error);
// The same; on failure *systemError is the system's error number when the file itself could not
// be opened (missing, a directory, not readable) and 0 when its contents were refused.
SoundFilePtr openSoundFile(const std::string& path, std::string* error, int* systemError);
// Opens a recording whose bytes come from a source rather than a file of this system (an object
// of the application's language, a remote object read in ranges); `name` gives the extension.
// Its samples are read from the source on the reading thread only: open it again for another.
SoundFilePtr openSoundSource(SfByteSource source, const std::string& name, std::string* error);

} // namespace haru
