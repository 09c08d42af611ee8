#include "recordings/sound_file.h"

namespace haru {

SoundFilePtr openSoundFile(const std::string& path, std::string* error) {
    return SoundFilePtr(sfOpen(path, error), sfDiscard);
}

} // namespace haru
