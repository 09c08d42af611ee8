// The start time in a broadcast-wave `bext` chunk: origination date and time, and the time
// reference (samples since midnight). The hundredths, which the time reference cannot always
// carry at the file's rate, also stand in the description, which holds the metadata text
// (recordings/metadata.h) and is read back from it.
#pragma once

#include <cstdint>
#include <optional>
#include <sndfile.h>
#include <string>

namespace haru {

// Samples at the rate from midnight UTC of the start time's day (the date formatIsoUtc gives) to
// the start time to the hundredth, rounded to a whole sample: the time reference of a bext chunk,
// and of Vorbis comments (TIME_REFERENCE).
uint64_t samplesSinceMidnight(double startTime, int sampleRate);

// The chunk for a start time at a sample rate, with `description` (cut to the field's 256 bytes).
SF_BROADCAST_INFO bextFor(double startTime, int sampleRate, const std::string& description);
// The start time a chunk gives: the description's exact time when it agrees with the fields to
// within a second, else the fields' own (the time reference to the sample, or the origination
// time's whole seconds); nothing when they make no time.
std::optional<double> bextStartTime(const SF_BROADCAST_INFO& info, int sampleRate);
// The chunk's description as text.
std::string bextDescription(const SF_BROADCAST_INFO& info);

} // namespace haru
