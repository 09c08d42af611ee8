// Converting recordings of any readable format into HaruII (through the loaded modules) and the
// formats libsndfile writes.
#pragma once

#include "base/option_rules.h"
#include "base/progress.h"
#include "recordings/block_source.h"
#include "recordings/frame_arrays.h"
#include "recordings/metadata.h"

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

// Samples gathered for one write of a converted file: few large writes cost the kernel and the
// hand-over to the writing thread least.
inline constexpr unsigned long kWriteBlockValues = 1024 * 1024;

// Converts one file, the direction following the types of `in` and `out`. Failures go to
// settings.report and leave nothing at `out`; so does, once, what the output cannot keep (the
// start time, a position, exact samples). Progress counts frames.
bool convertFile(const std::string& in, const std::string& out, const ConvertSettings& settings,
                 Progress& progress);

// convertFile, with the notes on what the output cannot keep left to the caller when !noteLosses
// (a batch gives them once).
bool convertOne(const std::string& in, const std::string& out, const ConvertSettings& settings,
                Progress& progress, bool noteLosses);

// Converts every input into `directory`, `jobs` files at a time; progress counts files. An input
// "rec.dat" becomes "rec.<format>", and one whose extension is a number ("DEPLOY.001", as
// recorders number their files) keeps it as part of its name: "DEPLOY.001.<format>". Inputs that
// would give the same output are refused. Each file that fails is reported and the others go on;
// false when any failed. What the format cannot keep is reported once for the batch.
bool convertBatch(const std::vector<std::string>& inputs, const std::string& directory,
                  const std::string& format, unsigned jobs, const ConvertSettings& settings,
                  Progress& progress);
// The output name convertBatch gives an input.
std::string batchOutputName(const std::string& input, const std::string& directory,
                            const std::string& format);
// The outputs of a batch, one for each input in their order: batchOutputName's, or "" for an input
// whose output an earlier input gives too (reported, with the input it collides with).
std::vector<std::string> batchOutputs(const std::vector<std::string>& inputs,
                                      const std::string& directory, const std::string& format,
                                      const Reporter& report);
// Why one --start-time for a batch of `inputs` inputs is refused, or "": it would give every
// output the same start time, which only `allowed` (--allow-same-start) says is meant.
std::string sameStartRefusal(size_t inputs, bool allowed);
// --allow-same-start says what --start-time is for: alone it means nothing.
inline constexpr OptionPair kAllowSameStartPair{"--allow-same-start", OptionPair::Kind::Needs,
                                                "--start-time"};
// A batch (--to FORMAT) named fewer than two paths.
inline constexpr const char* kBatchPathsText = "convert --to needs inputs and an output directory";

// The formats that stream, for the texts that name them.
inline constexpr const char* kStreamedFormats = "au, flac, ogg or raw";
// Why sound cannot go to standard output (kStandardOutputName) as asked, or "": the format, an
// extension given with the command's `option` (convert's --to, extract's --format), is missing, or
// standard output is a terminal. To a pipe only formats that need no seeking back can be written
// (kStreamedFormats); into a file any that libsndfile writes.
std::string standardOutputProblem(const std::optional<std::string>& format, bool terminal,
                                  const std::string& option);

// Converts a recording to standard output in `format`, an extension libsndfile
// writes (to a pipe only formats that need no seeking back: au, flac, ogg, raw, ...).
bool convertToStandardOutput(const std::string& in, const std::string& format,
                             const ConvertSettings& settings, Progress& progress);
// The same for any stream of blocks; failures are reported about `source`.
bool streamToStandardOutput(BlockSource& blocks, const std::string& source,
                            const std::string& format, const ConvertSettings& settings,
                            Progress& progress);

// What an output of this name keeps of a recording's metadata; nothing when the name gives no
// format the library writes.
struct OutputKeeps {
    bool startTime = false;
    bool position = false;
    bool exactSamples = true;
};
std::optional<OutputKeeps> outputKeeps(const std::string& name);
// What an output of this name cannot keep, as notes to give once.
std::vector<std::string> lossNotes(const std::string& name);
// Why a start time given for an output of this name cannot be kept, or "" when it can (or when
// the name gives no format, which the conversion reports itself).
std::string startTimeRefusal(const std::string& name);

// Frames of one block of about `values` samples for this many channels.
inline unsigned long blockFrames(unsigned long channels,
                                 unsigned long values = kConvertBlockValues) {
    return channels < values ? values / channels : 1;
}

// Where an output goes, chosen by its name: a registered type written through its module, or a
// libsndfile format (major format and the sample format written into it).
struct OutputTarget {
    const SOUNDFILETYPE* type = nullptr;
    int sndfileFormat = 0;
};
// The target for an output name, or nothing when its extension names no format.
std::optional<OutputTarget> outputTargetFor(const std::string& out);

// Where a writer writes: the path of an empty temporary file, or a descriptor it leaves open.
struct WriteTarget {
    std::string path;
    int fd = -1;
};

// Makes `out` the way every output is made: its target from its name (refusing a name that gives
// no format, and a settings.startTime that the format cannot carry), a temporary file beside it
// (refusing an existing `out` unless settings.overwrite, and `out` being the file `in`, when one
// is given), filled by `write` and moved into place when complete; then, when `noteLosses`, what
// the format cannot keep. Failures go to settings.report (those of `write` under
// `writeFailures`) and leave nothing at `out`.
using WriteOutput = std::function<bool(const OutputTarget& target, const std::string& temporary,
                                       std::string* error)>;
bool makeOutput(const std::string& in, const std::string& out, const ConvertSettings& settings,
                const std::string& writeFailures, bool noteLosses, const WriteOutput& write);

// Writes the whole stream as the target says, with its start time (settings.startTime, when
// given, in its place) and position wherever the format keeps them, setting the progress bar's
// total and advancing it in frames. On failure *error says why.
bool writeBlocks(BlockSource& in, const OutputTarget& target, const WriteTarget& out,
                 const ConvertSettings& settings, Progress& progress, std::string* error);

// The writers writeBlocks chooses between. writeSndfile writes 16-bit PCM (or, where the format
// has none, its lossy encoding) with `metadata` where the format keeps it; writeType writes into
// an empty temporary file through the type's module.
bool writeSndfile(BlockSource& in, const WriteTarget& out, int format, const Metadata& metadata,
                  Progress& progress, std::string* error);
bool writeType(BlockSource& in, const std::string& path, const SOUNDFILETYPE* type,
               const ConvertSettings& settings, Progress& progress, std::string* error);

// libsndfile's format (major format and the sample format written into it) whose extension
// `name` has, or nothing.
std::optional<int> sndfileFormatFor(const std::string& name);

// For a file a module could not create: the values that lie outside what a HaruII header holds
// ("The input's sample rate is 96000 Hz."), to follow the module's text; "" when none does.
std::string valuesOutOfRange(double startTime, bool startTimeGiven, double sampleRate,
                             unsigned channels);
// The note for an input whose position a HaruII output cannot keep.
std::string positionNotKept(const PositionTag& position);

} // namespace haru
