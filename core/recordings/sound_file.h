// Sound files opened through the host library, closed when their owner goes.
#pragma once

#include "kavtone/kavtone.h"

#include <memory>
#include <string>

namespace haru {

using SoundFilePtr = std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)>;

// Opens the file for reading through the loaded modules; null with the reason in *error.
SoundFilePtr openSoundFile(const std::string& path, std::string* error);

} // namespace haru
