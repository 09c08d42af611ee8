// HaruII (or any type a module reads) to a libsndfile format: 16-bit PCM holding the re-centred
// samples exactly, and in WAV the start time in a bext chunk.
#include "convert/convert.h"
#include "convert/interleave.h"
#include "kavtone/kavtone.h"
#include "recordings/bext_time.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sndfile.h>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace haru {

std::optional<int> sndfileFormatFor(const std::string& name) {
    const std::string ext = sfExtension(name);
    if (ext.empty()) return std::nullopt;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0) continue;
        if (info.extension && strcasecmp(info.extension, ext.c_str()) == 0) return info.format;
    }
    // libsndfile names AIFF files "aiff"; "aif" is as common.
    if (strcasecmp(ext.c_str(), "aif") == 0) return SF_FORMAT_AIFF;
    return std::nullopt;
}

namespace {

// RIFF WAV, AIFF and AU count their sizes in 32 bits; leave room for the header and its chunks.
constexpr uint64_t kMax32BitDataBytes = UINT32_MAX - 64 * 1024;

bool countsBytesIn32Bits(int majorFormat) {
    return majorFormat == SF_FORMAT_WAV || majorFormat == SF_FORMAT_AIFF ||
           majorFormat == SF_FORMAT_AU;
}

} // namespace

bool writeSndfile(BlockSource& in, const std::string& path, int majorFormat,
                  const ConvertSettings& settings, Progress& progress, std::string* error) {
    const StreamShape& shape = in.shape();
    const double rate = std::round(shape.sampleRate);
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(shape.channels);
    info.format = majorFormat | SF_FORMAT_PCM_16;
    if (rate != shape.sampleRate || !sf_format_check(&info)) {
        *error = "This output format cannot hold " + std::to_string(shape.channels) +
                 " channels of 16-bit samples at " + std::to_string(shape.sampleRate) + " Hz.";
        return false;
    }
    if (countsBytesIn32Bits(majorFormat) &&
        shape.frames * shape.channels * sizeof(short) > kMax32BitDataBytes) {
        *error = "The recording holds more than 4 GiB of samples, more than this output format can "
                 "count; convert to .w64, .rf64 or .caf instead.";
        return false;
    }
    // The temporary file is new and empty: opening it without truncation keeps ext4 from
    // flushing it on close, as it does for files that were truncated and rewritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("Cannot open the output: ") + std::strerror(errno);
        return false;
    }
    SNDFILE* out = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!out) {
        ::close(fd);
        *error = std::string("Cannot create the output: ") + sf_strerror(nullptr);
        return false;
    }
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> guard(out, sf_close);
    if (majorFormat == SF_FORMAT_WAV &&
        !setBextStartTime(out, settings.startTime.value_or(shape.startTime), info.samplerate)) {
        *error = std::string("Cannot add the start time to the output: ") + sf_strerror(out);
        return false;
    }

    // Small reads keep the floats in cache; their frames gather for large writes.
    const unsigned long channels = shape.channels;
    const unsigned long framesPerRead = blockFrames(channels, kCachedBlockValues);
    const unsigned long framesPerWrite = blockFrames(channels);
    std::vector<float> block(framesPerRead * channels);
    std::vector<short> frames(framesPerWrite * channels);
    unsigned long gathered = 0;
    const auto writeGathered = [&] {
        if (sf_writef_short(out, frames.data(), static_cast<sf_count_t>(gathered)) ==
            static_cast<sf_count_t>(gathered)) {
            gathered = 0;
            return true;
        }
        *error = std::string("Cannot write the output: ") + sf_strerror(out);
        return false;
    };
    progress.setTotal(shape.frames);
    for (uint64_t done = 0;;) {
        unsigned long n = 0;
        if (!in.read(framesPerRead, block.data(), framesPerRead, &n, error)) return false;
        if (n == 0) break;
        if (gathered + n > framesPerWrite && !writeGathered()) return false;
        interleave(block.data(), framesPerRead, channels, n, frames.data() + gathered * channels);
        gathered += n;
        done += n;
        progress.set(done);
    }
    if (!writeGathered()) return false;
    guard.release();
    if (sf_close(out) != 0) {
        *error = std::string("Cannot finish the output: ") + sf_strerror(nullptr);
        return false;
    }
    return true;
}

} // namespace haru
