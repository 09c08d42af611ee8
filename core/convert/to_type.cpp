// A stream of blocks into a registered type (HaruII, through its module's writer), sample for
// sample through the host API.
#include "convert/convert.h"
#include "kavtone/kavtone.h"

#include <memory>
#include <vector>

namespace haru {

// Converts a recording by settling its start time first, then creating the output and copying
// blocks until a read delivers 0 frames. A start time in the settings wins over the stream's own,
// and with neither nothing is created.
bool writeType(BlockSource& in, const std::string& path, const SOUNDFILETYPE* type,
               const ConvertSettings& settings, Progress& progress, std::string* error) {
    const StreamShape& shape = in.shape();
    if (!settings.startTime && !shape.startTime) {
        *error = "The file carries no start time (no bext chunk, no start in its comment or date); "
                 "give one with --start-time (e.g. 2003-02-14T12:34:56.78Z or seconds since 1970).";
        return false;
    }
    const double start = settings.startTime ? *settings.startTime : *shape.startTime;
    SOUNDFILE* out = sfCreate(path, type, start, shape.sampleRate, shape.channels, error);
    if (!out) {
        *error += valuesOutOfRange(start, settings.startTime.has_value(), shape.sampleRate,
                                   shape.channels);
        return false;
    }
    // Each early return in the loop discards the unfinished output; release() below hands it to
    // sfClose instead, so it is never both closed and discarded.
    std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)> guard(out, sfDiscard);
    const unsigned long stride = blockFrames(shape.channels);
    // Sized for a full block in every channel; a read may deliver fewer frames, n, while the
    // stride stays the same.
    std::vector<float> block(stride * shape.channels);
    progress.setTotal(shape.frames);
    for (uint64_t done = 0;;) {
        unsigned long n = 0;
        if (!in.read(stride, block.data(), stride, &n, error)) return false;
        if (n == 0) break;
        if (!sfWrite(out, static_cast<long>(n), block.data(), static_cast<long>(stride), error))
            return false;
        done += n;
        progress.set(done);
    }
    return sfClose(guard.release(), error);
}

} // namespace haru
