// A description of any recording the library can read: through the loaded modules first (HaruII
// and whatever else is registered), then through libsndfile (WAV, FLAC, ...). It prints nothing;
// `haru info` and the Python binding present it.
#pragma once

#include "kavtone/kavtone.h"
#include "recordings/haru_header.h"
#include "recordings/metadata.h"
#include "recordings/position_tag.h"

#include <cstdint>
#include <optional>
#include <string>

namespace haru {

// "BIR", "position tag", or null for None.
const char* variantName(HeaderVariant variant);

struct RecordingInfo {
    std::string format;              // the type's description, or libsndfile's format names
    std::optional<double> startTime; // seconds since 1970 UTC, when the file carries one
    double sampleRate = 0;
    unsigned channels = 0;
    std::optional<unsigned> sampleSize; // bytes per sample, when samples have a fixed size
    std::optional<uint64_t> dataOffset; // where the samples begin, when known
    uint64_t frames = 0;
    HeaderVariant variant = HeaderVariant::None;
    std::optional<PositionTag> position;
    // Bytes after the last whole frame, which the frame count leaves out; known for files read
    // through the modules.
    std::optional<uint64_t> trailingBytes;

    double duration() const { return static_cast<double>(frames) / sampleRate; }
    // The time just after the last frame: the start time plus the duration.
    std::optional<double> endTime() const;
    Metadata metadata() const { return {startTime, position}; }
};

// A file opened through the host; its header's variant, position and trailing bytes are read from
// the file's leading bytes and size without moving its read position.
RecordingInfo describeOpened(const SOUNDFILE* sf);

// Opens the file through the loaded modules, else through libsndfile, and describes it. False
// with the reason in *error when neither can read it (the modules' reason, unless libsndfile
// recognised the format and found it damaged).
bool describeRecording(const std::string& path, RecordingInfo* info, std::string* error);

} // namespace haru
