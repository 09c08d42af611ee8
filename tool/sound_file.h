// Opening sound files for the commands that read one.
#pragma once

#include "kavtone/kavtone.h"

#include <memory>
#include <string>

namespace haru_tool {

using SoundFilePtr = std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)>;

// Opens the file for reading; on failure reports "haru: FILE: TEXT" and gives null.
SoundFilePtr openOrReport(const std::string& file);

} // namespace haru_tool
