// Converting between HaruII (through the loaded modules) and the formats libsndfile handles.
#pragma once

#include "recordings/progress.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class SOUNDFILE;
struct SOUNDFILETYPE;

namespace haru {

struct ConvertSettings {
    std::optional<double> startTime; // the output's start time instead of the input's
    bool overwrite = false;          // replace an existing output
    Reporter report;                 // failures and notes (clipped samples), by file name
};

// Frames per block scale with the channel count so that a block holds about this many samples:
// memory stays bounded whatever the file's length or width.
inline constexpr unsigned long kConvertBlockValues = 256 * 1024;

// Converts one file, the direction following the types of `in` and `out`. Failures go to
// settings.report and leave nothing at `out`; progress counts frames.
bool convertFile(const std::string& in, const std::string& out, const ConvertSettings& settings,
                 Progress& progress);

// Converts every input into `directory` as `<stem>.<format>`, `jobs` files at a time; progress
// counts files. Each file that fails is reported and the others go on; false when any failed.
bool convertBatch(const std::vector<std::string>& inputs, const std::string& directory,
                  const std::string& format, unsigned jobs, const ConvertSettings& settings,
                  Progress& progress);

// Samples a read hands over at once when its values are gathered for larger writes: few enough
// for the floats to stay in the processor's first-level cache through re-centring and
// interleaving.
inline constexpr unsigned long kCachedBlockValues = 4 * 1024;

// Samples gathered for one write of a converted file: few large writes cost the kernel and the
// hand-over to the writing thread least.
inline constexpr unsigned long kWriteBlockValues = 1024 * 1024;

// Frames of one block of about `values` samples for this many channels.
inline unsigned long blockFrames(unsigned long channels,
                                 unsigned long values = kConvertBlockValues) {
    return channels < values ? values / channels : 1;
}

// Reads the rest of `in` block by block (about `values` samples each) into channel blocks
// `stride` floats apart and hands each to `use` (which returns false after setting *error to
// stop), advancing the progress bar.
bool forEachBlock(
    SOUNDFILE* in, unsigned long values, Progress& progress, std::string* error,
    const std::function<bool(float* block, unsigned long frames, unsigned long stride)>& use);

// libsndfile's major format whose extension `name` has, or nothing.
std::optional<int> sndfileFormatFor(const std::string& name);

// The writers, into `path` (an empty temporary file), setting the progress bar's total and
// advancing it in frames. On failure *error says why.
bool writeSndfile(SOUNDFILE* in, const std::string& path, int majorFormat,
                  const ConvertSettings& settings, Progress& progress, std::string* error);
// A file that a module reads into a type that a module writes.
bool copyBetweenTypes(SOUNDFILE* in, const std::string& path, const SOUNDFILETYPE* type,
                      const ConvertSettings& settings, Progress& progress, std::string* error);
bool writeHaru(const std::string& in, const std::string& path, const SOUNDFILETYPE* type,
               const ConvertSettings& settings, Progress& progress, std::string* error,
               uint64_t* clipped);

} // namespace haru
