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

} // namespace haru
