// The start time in a broadcast-wave `bext` chunk: origination date and time, and the time
// reference (samples since midnight). The hundredths, which the time reference cannot always
// carry at the file's rate, are also written in the description text and read back from it.
#pragma once

#include <optional>
#include <sndfile.h>

namespace haru {

// Sets the chunk on a file opened for writing, before any sample is written.
bool setBextStartTime(SNDFILE* file, double startTime, int sampleRate);
// The start time a file's chunk gives, or nothing when it has none.
std::optional<double> readBextStartTime(SNDFILE* file, int sampleRate);

} // namespace haru
