// Converting between HaruII (through the loaded modules) and the formats libsndfile handles.
#pragma once

#include "recordings/block_source.h"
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
// for the floats to stay in the processor's cache.
inline constexpr unsigned long kCachedBlockValues = 16 * 1024;

// Frames of one block of about `values` samples for this many channels.
inline unsigned long blockFrames(unsigned long channels,
                                 unsigned long values = kConvertBlockValues) {
    return channels < values ? values / channels : 1;
}

// Where an output goes, chosen by its name: a registered type written through its module, or a
// libsndfile format.
struct OutputTarget {
    const SOUNDFILETYPE* type = nullptr;
    int sndfileFormat = 0;
};
// The target for an output name, or nothing when its extension names no format.
std::optional<OutputTarget> outputTargetFor(const std::string& out);

// Makes `out` the way every output is made: its target from its name, a temporary file beside it
// (refusing an existing `out` unless settings.overwrite, and `out` being the file `in`, when one
// is given), filled by `write` and moved into place when complete. Failures go to
// settings.report (those of `write` under `writeFailures`) and leave nothing at `out`.
using WriteOutput = std::function<bool(const OutputTarget& target, const std::string& temporary,
                                       std::string* error)>;
bool makeOutput(const std::string& in, const std::string& out, const ConvertSettings& settings,
                const std::string& writeFailures, const WriteOutput& write);

// Writes the whole stream into `path` (an empty temporary file) as the target says, setting the
// progress bar's total and advancing it in frames. On failure *error says why.
bool writeBlocks(BlockSource& in, const OutputTarget& target, const std::string& path,
                 const ConvertSettings& settings, Progress& progress, std::string* error);

// The writers writeBlocks chooses between.
bool writeSndfile(BlockSource& in, const std::string& path, int majorFormat,
                  const ConvertSettings& settings, Progress& progress, std::string* error);
bool writeType(BlockSource& in, const std::string& path, const SOUNDFILETYPE* type,
               const ConvertSettings& settings, Progress& progress, std::string* error);

// libsndfile's major format whose extension `name` has, or nothing.
std::optional<int> sndfileFormatFor(const std::string& name);

} // namespace haru
