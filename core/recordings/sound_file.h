// Records of the host's sound files, closed when their owner goes. Recordings are opened for
// reading in recordings/recording.h; these hold the host's records of files being written.
#pragma once

#include "kavtone/kavtone.h"

#include <memory>

namespace haru {

using SoundFilePtr = std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)>;

} // namespace haru
