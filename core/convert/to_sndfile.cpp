// HaruII (or any type a module reads) to a libsndfile format: 16-bit PCM holding the re-centred
// samples exactly (Ogg, which has no PCM, as Vorbis), and the start time and position wherever
// the format keeps them.
#include "convert/convert.h"
#include "convert/frame_writer.h"
#include "convert/interleave.h"
#include "convert/sample_output.h"
#include "kavtone/kavtone.h"
#include "recordings/sndfile_formats.h"
#include "recordings/sndfile_metadata.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

namespace haru {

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

// 16-bit PCM where the format has it, else the format's own encoding.
int withSampleFormat(int major) {
    for (int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_VORBIS}) {
        SF_INFO probe{};
        probe.samplerate = 8000;
        probe.channels = 1;
        probe.format = major | subtype;
        if (sf_format_check(&probe)) return probe.format;
    }
    return major | SF_FORMAT_PCM_16;
}

// A file libsndfile writes, with the metadata where the format keeps it.
class SndfileOutput final : public SampleOutput {
  public:
    explicit SndfileOutput(SNDFILE* file) : file_(file) {}
    ~SndfileOutput() override {
        if (file_) sf_close(file_);
    }
    SndfileOutput(const SndfileOutput&) = delete;
    SndfileOutput& operator=(const SndfileOutput&) = delete;

    bool write(const short* frames, unsigned long count, std::string* error) override {
        if (sf_writef_short(file_, frames, static_cast<sf_count_t>(count)) ==
            static_cast<sf_count_t>(count))
            return true;
        *error = std::string("Cannot write the output: ") + sf_strerror(file_);
        return false;
    }

    bool finish(std::string* error) override {
        SNDFILE* file = file_;
        file_ = nullptr;
        if (sf_close(file) == 0) return true;
        *error = std::string("Cannot finish the output: ") + sf_strerror(nullptr);
        return false;
    }

  private:
    SNDFILE* file_;
};

// libsndfile on the descriptor (closed with the file when `own`, and on failure too).
std::unique_ptr<SampleOutput> openSndfileOutput(int fd, bool own, SF_INFO info,
                                                const Metadata& metadata, std::string* error) {
    SNDFILE* out = sf_open_fd(fd, SFM_WRITE, &info, own ? SF_TRUE : SF_FALSE);
    if (!out) {
        *error = std::string("Cannot create the output: ") + sf_strerror(nullptr);
        if (own)
            ::close(fd);
        else if (::lseek(fd, 0, SEEK_CUR) < 0)
            *error = "This format cannot be written to a pipe (it seeks back to finish its "
                     "header); write it to a file, or choose au, flac, ogg or raw for standard "
                     "output.";
        return nullptr;
    }
    auto output = std::make_unique<SndfileOutput>(out);
    if (!writeMetadata(out, info.format, info.samplerate, metadata, error)) return nullptr;
    return output;
}

} // namespace

std::optional<int> sndfileFormatFor(const std::string& name) {
    const std::optional<int> major = sndfileMajorFormatFor(name);
    if (!major) return std::nullopt;
    return withSampleFormat(*major);
}

bool writeSndfile(BlockSource& in, const WriteTarget& target, int format, const Metadata& metadata,
                  Progress& progress, std::string* error) {
    const StreamShape& shape = in.shape();
    const int majorFormat = format & SF_FORMAT_TYPEMASK;
    const double rate = std::round(shape.sampleRate);
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(shape.channels);
    info.format = format;
    if (rate != shape.sampleRate || !sf_format_check(&info)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "This output format cannot hold %u channels of 16-bit samples at %g Hz.",
                      shape.channels, shape.sampleRate);
        *error = text;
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
    const bool own = target.fd < 0;
    const int fd = own ? ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC) : target.fd;
    if (fd < 0) {
        *error = std::string("Cannot open the output: ") + std::strerror(errno);
        return false;
    }
    std::unique_ptr<SampleOutput> out =
        majorFormat == SF_FORMAT_FLAC
            ? openFlacOutput(fd, static_cast<unsigned>(info.samplerate), shape.channels,
                             shape.frames, vorbisCommentsFor(metadata, info.samplerate), error)
        : majorFormat == SF_FORMAT_OGG
            ? openVorbisOutput(fd, static_cast<unsigned>(info.samplerate), shape.channels,
                               vorbisCommentsFor(metadata, info.samplerate), error)
            : openSndfileOutput(fd, own, info, metadata, error);
    if (!out) {
        if (own && (majorFormat == SF_FORMAT_FLAC || majorFormat == SF_FORMAT_OGG)) ::close(fd);
        return false;
    }
    // The encoders write to the descriptor, which is closed here once they are done.
    const bool closeHere = own && (majorFormat == SF_FORMAT_FLAC || majorFormat == SF_FORMAT_OGG);

    // Small reads keep the floats in the processor's first-level cache; their frames gather
    // into large writes. Writing plain samples is the kernel's copying into the page cache: in
    // a conversion alone, a thread of its own hands them to libsndfile while the next frames
    // are read and converted. An encoder (FLAC) works on this thread, as reading is little
    // beside it.
    const Conversion conversion;
    const unsigned long channels = shape.channels;
    const unsigned long framesPerRead = blockFrames(channels, kCachedBlockValues);
    const unsigned long framesPerWrite = blockFrames(channels, kWriteBlockValues);
    std::vector<float> block(framesPerRead * channels);
    if (own) reserveSpace(fd, majorFormat, shape.frames * channels);
    const off_t dataStart = ::lseek(fd, 0, SEEK_CUR); // libsndfile has written its header
    const auto lineOffset =
        static_cast<unsigned>(dataStart < 0 ? 0 : dataStart % FrameWriter::kLineBytes);
    std::string writeError;
    FrameWriter writer(
        framesPerWrite, channels, lineOffset, conversion.alone() && storesPlainSamples(majorFormat),
        [&](const short* frames, unsigned long n) { return out->write(frames, n, &writeError); });
    unsigned long gathered = 0;
    const auto handOver = [&] {
        if (!writer.submit(gathered)) {
            *error = writeError;
            return false;
        }
        gathered = 0;
        return true;
    };
    progress.setTotal(shape.frames);
    for (uint64_t done = 0;;) {
        unsigned long n = 0;
        if (!in.read(framesPerRead, block.data(), framesPerRead, &n, error)) return false;
        if (n == 0) break;
        if (gathered + n > framesPerWrite && !handOver()) return false;
        interleave(block.data(), framesPerRead, channels, n, writer.buffer() + gathered * channels);
        gathered += n;
        done += n;
        progress.set(done);
    }
    if (!handOver()) return false;
    if (!writer.finish()) {
        *error = writeError;
        return false;
    }
    if (!out->finish(error)) return false;
    out.reset();
    if (closeHere && ::close(fd) != 0) {
        *error = std::string("Cannot finish the output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace haru
