// What each output keeps of a recording (start time, position, exact samples), and the notes and
// refusals that say so.
#include "convert/convert.h"

#include "kavtone/kavtone.h"
#include "recordings/sndfile_metadata.h"
#include "recordings/time_text.h"

#include <cstdint>
#include <cstdio>
#include <sndfile.h>

namespace haru {

namespace {

// What a HaruII BIR header holds: 16-bit channel count and rate, a signed 32-bit count of seconds
// from 1970 (written from 1970 on).
constexpr double kMaxHeaderField = 65535;
// 2147483647 seconds, which is 2038-01-19T03:14:07Z.
constexpr int64_t kLatestHeaderSecond = INT32_MAX;

// Written by hand for the messages below, not derived from outputKeeps, so a change in which
// formats carry a start time has to be made here too.
constexpr const char* kFormatsKeepingTheStartTime = ".wav, .rf64, .flac, .ogg, .caf, .aiff or .dat";

std::string dotted(const std::string& name) {
    std::string text(1, '.');
    text += sfExtension(name);
    return text;
}

} // namespace

// Registered types are looked up first, so a name that both lookups know is answered as a BIR
// file. No value means that neither lookup knows the name.
std::optional<OutputKeeps> outputKeeps(const std::string& name) {
    if (sfFindTypeForName(name)) return OutputKeeps{true, false, true}; // a BIR header
    const std::optional<int> format = sndfileFormatFor(name);
    if (!format) return std::nullopt;
    const MetadataSupport support = metadataSupport(*format);
    // The mask strips the container and byte order: a 16-bit WAV is 0x10002, which leaves 2,
    // SF_FORMAT_PCM_16. Any other sample encoding counts as not exact.
    return OutputKeeps{support.startTime(), support.position(),
                       (*format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16};
}

// An unknown name gives no notes, and neither does a BIR name; the position such a file loses is
// reported by positionNotKept.
std::vector<std::string> lossNotes(const std::string& name) {
    std::vector<std::string> notes;
    const std::optional<OutputKeeps> keeps = outputKeeps(name);
    if (!keeps) return notes;
    if (!keeps->startTime)
        notes.push_back("A " + dotted(name) +
                        " file cannot carry the start time or the position, so neither is kept (" +
                        kFormatsKeepingTheStartTime + " keep the start time).");
    if (!keeps->exactSamples)
        notes.push_back("A " + dotted(name) +
                        " file is lossy: its samples are close to the input's, not equal.");
    return notes;
}

// An empty text means no refusal, which is also the answer for an unknown name.
std::string startTimeRefusal(const std::string& name) {
    const std::optional<OutputKeeps> keeps = outputKeeps(name);
    if (!keeps || keeps->startTime) return {};
    return "A " + dotted(name) +
           " file cannot carry a start time, so --start-time would be lost; " +
           "leave it out or convert to " + kFormatsKeepingTheStartTime + ".";
}

// Each sentence starts with a space because writeType appends the result to the message sfCreate
// left. The text is empty when all three values fit.
std::string valuesOutOfRange(double startTime, bool startTimeGiven, double sampleRate,
                             unsigned channels) {
    std::string text;
    const Hundredths t = splitHundredths(startTime);
    if (!(t.seconds >= 0 && t.seconds <= kLatestHeaderSecond))
        text += std::string(" The start time") + (startTimeGiven ? " given" : "") + " is " +
                formatUtc(startTime) + ".";
    // The half stands for rounding to a whole rate: 65535.4 still fits, 65535.5 does not. The
    // condition is written as a negated range so that a NaN rate, which fails every comparison, is
    // reported as well.
    if (!(sampleRate + 0.5 >= 1 && sampleRate + 0.5 < kMaxHeaderField + 1)) {
        char rate[64];
        std::snprintf(rate, sizeof rate, " The input's sample rate is %g Hz.", sampleRate);
        text += rate;
    }
    if (channels < 1 || channels > kMaxHeaderField)
        text += " The input has " + std::to_string(channels) + " channels.";
    return text;
}

std::string positionNotKept(const PositionTag& position) {
    return "The position (tag " + position.text() +
           ") is not kept: HaruII files are written with a BIR header, which has no position.";
}

} // namespace haru
