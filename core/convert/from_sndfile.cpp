// A libsndfile format to HaruII, written through the host API and the module's writer. 16-bit and
// 8-bit integer input maps exactly; other sample formats are scaled to 16 bits, rounded and
// clipped.
#include "convert/convert.h"
#include "kavtone/kavtone.h"
#include "recordings/sample_range.h"
#include "recordings/sndfile_metadata.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <memory>
#include <sndfile.h>
#include <vector>

namespace haru {

namespace {

// Sample formats that libsndfile hands over as 16-bit integers without losing anything.
bool readsExactlyAsShort(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_S8 ||
           subtype == SF_FORMAT_PCM_U8;
}

// Reads up to n interleaved frames into channel blocks of `stride` floats; returns the frames read.
sf_count_t readBlock(SNDFILE* in, bool exact, unsigned long channels, unsigned long n,
                     unsigned long stride, std::vector<short>& shorts, std::vector<float>& floats,
                     float* block, uint64_t* clipped) {
    const sf_count_t got = exact ? sf_readf_short(in, shorts.data(), static_cast<sf_count_t>(n))
                                 : sf_readf_float(in, floats.data(), static_cast<sf_count_t>(n));
    const auto frames = static_cast<unsigned long>(std::max<sf_count_t>(got, 0));
    for (unsigned long c = 0; c < channels; ++c) {
        float* dst = block + c * stride;
        if (exact) {
            for (unsigned long i = 0; i < frames; ++i)
                dst[i] = shorts[i * channels + c];
            continue;
        }
        for (unsigned long i = 0; i < frames; ++i)
            dst[i] = sampleFromUnit(floats[i * channels + c], clipped);
    }
    return got;
}

} // namespace

bool writeHaru(const std::string& inPath, const std::string& path, const SOUNDFILETYPE* type,
               const ConvertSettings& settings, Progress& progress, std::string* error,
               uint64_t* clipped) {
    SF_INFO info{};
    SNDFILE* in = sf_open(inPath.c_str(), SFM_READ, &info);
    if (!in) {
        *error = std::string("Cannot read the file: ") + sf_strerror(nullptr);
        return false;
    }
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> inGuard(in, sf_close);
    const Metadata metadata = readMetadata(in, info.samplerate);
    const std::optional<double> start =
        settings.startTime ? settings.startTime : metadata.startTime;
    if (!start) {
        *error = "The file carries no start time (no bext chunk, no start in its comment or date); "
                 "give one with --start-time (e.g. 2003-02-14T12:34:56.78Z or seconds since 1970).";
        return false;
    }
    SOUNDFILE* out =
        sfCreate(path, type, *start, info.samplerate, static_cast<unsigned>(info.channels), error);
    if (!out) {
        *error += valuesOutOfRange(*start, settings.startTime.has_value(), info.samplerate,
                                   static_cast<unsigned>(info.channels));
        return false;
    }
    std::unique_ptr<SOUNDFILE, void (*)(SOUNDFILE*)> outGuard(out, sfDiscard);

    const bool exact = readsExactlyAsShort(info.format);
    const auto channels = static_cast<unsigned long>(info.channels);
    const unsigned long stride = blockFrames(channels);
    std::vector<short> shorts(exact ? stride * channels : 0);
    std::vector<float> floats(exact ? 0 : stride * channels);
    std::vector<float> block(stride * channels);
    progress.setTotal(static_cast<uint64_t>(std::max<sf_count_t>(info.frames, 0)));
    uint64_t done = 0;
    for (;;) {
        const sf_count_t got =
            readBlock(in, exact, channels, stride, stride, shorts, floats, block.data(), clipped);
        if (got < 0 || sf_error(in) != SF_ERR_NO_ERROR) {
            *error = std::string("Cannot read the file: ") + sf_strerror(in);
            return false;
        }
        if (got == 0) break;
        if (!sfWrite(out, static_cast<long>(got), block.data(), static_cast<long>(stride), error))
            return false;
        done += static_cast<uint64_t>(got);
        progress.set(done);
    }
    if (!sfClose(outGuard.release(), error)) return false;
    if (metadata.position) settings.report(inPath, positionNotKept(*metadata.position));
    return true;
}

} // namespace haru
