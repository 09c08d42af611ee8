// HaruII (or any type a module reads) to a libsndfile format: 16-bit PCM holding the re-centred
// samples exactly, and in WAV the start time in a bext chunk.
#include "convert/convert.h"
#include "convert/frame_writer.h"
#include "convert/interleave.h"
#include "kavtone/kavtone.h"
#include "recordings/bext_time.h"

#include <algorithm>
#include <atomic>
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

// Formats that store the samples as they are, so that their size is known before writing.
bool storesPlainSamples(int majorFormat) {
    switch (majorFormat) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
    case SF_FORMAT_RAW:
        return true;
    default:
        return false;
    }
}

// Conversions into libsndfile's formats going on in this process. A conversion that finds itself
// alone writes on a thread of its own, as the other cores are idle; in a batch the cores are busy
// anyway, and each writing on its own thread keeps its buffers in its own core's cache.
std::atomic<int> conversions{0};

class Conversion {
  public:
    Conversion() : alone_(conversions.fetch_add(1) == 0) {}
    ~Conversion() { conversions.fetch_sub(1); }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    bool alone() const { return alone_; }

  private:
    bool alone_;
};

// Allocates the blocks of a plain 16-bit output's samples up front (the file's size stays as it
// is): the writes then fill blocks that exist, which costs the file system less than reserving
// them page by page, and the samples lie in one piece. A file system that cannot do this writes
// as usual.
void reserveSpace(int fd, int majorFormat, uint64_t values) {
    if (storesPlainSamples(majorFormat))
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(values * sizeof(short)));
}

} // namespace

bool writeSndfile(SOUNDFILE* in, const std::string& path, int majorFormat,
                  const ConvertSettings& settings, Progress& progress, std::string* error) {
    const double rate = std::round(in->sampleRate);
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(in->nChannels);
    info.format = majorFormat | SF_FORMAT_PCM_16;
    if (rate != in->sampleRate || !sf_format_check(&info)) {
        *error = "This output format cannot hold " + std::to_string(in->nChannels) +
                 " channels of 16-bit samples at " + std::to_string(in->sampleRate) + " Hz.";
        return false;
    }
    if (countsBytesIn32Bits(majorFormat) &&
        uint64_t{in->nFrames} * in->nChannels * sizeof(short) > kMax32BitDataBytes) {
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
        !setBextStartTime(out, settings.startTime.value_or(in->startTime), info.samplerate)) {
        *error = std::string("Cannot add the start time to the output: ") + sf_strerror(out);
        return false;
    }

    // Small reads keep the floats in the processor's first-level cache; their frames gather
    // into large writes. Writing plain samples is the kernel's copying into the page cache: in
    // a conversion alone, a thread of its own hands them to libsndfile while the next frames
    // are read and converted. An encoder (FLAC) works on this thread, as reading is little
    // beside it.
    const Conversion conversion;
    const unsigned long channels = in->nChannels;
    const unsigned long framesPerWrite = blockFrames(channels, kWriteBlockValues);
    reserveSpace(fd, majorFormat, (in->nFrames - static_cast<uint64_t>(sfTell(in))) * channels);
    const off_t dataStart = ::lseek(fd, 0, SEEK_CUR); // libsndfile has written its header
    const auto lineOffset =
        static_cast<unsigned>(dataStart < 0 ? 0 : dataStart % FrameWriter::kLineBytes);
    std::string writeError;
    FrameWriter writer(framesPerWrite, channels, lineOffset,
                       conversion.alone() && storesPlainSamples(majorFormat),
                       [&](const short* frames, unsigned long n) {
                           if (sf_writef_short(out, frames, static_cast<sf_count_t>(n)) ==
                               static_cast<sf_count_t>(n))
                               return true;
                           writeError = std::string("Cannot write the output: ") + sf_strerror(out);
                           return false;
                       });
    unsigned long gathered = 0;
    const auto handOver = [&] {
        if (!writer.submit(gathered)) {
            *error = writeError;
            return false;
        }
        gathered = 0;
        return true;
    };
    const bool read = forEachBlock(in, kCachedBlockValues, progress, error,
                                   [&](float* block, unsigned long n, unsigned long stride) {
                                       if (gathered + n > framesPerWrite && !handOver())
                                           return false;
                                       interleave(block, stride, channels, n,
                                                  writer.buffer() + gathered * channels);
                                       gathered += n;
                                       return true;
                                   });
    if (!read || !handOver()) return false;
    if (!writer.finish()) {
        *error = writeError;
        return false;
    }
    guard.release();
    if (sf_close(out) != 0) {
        *error = std::string("Cannot finish the output: ") + sf_strerror(nullptr);
        return false;
    }
    return true;
}

} // namespace haru
