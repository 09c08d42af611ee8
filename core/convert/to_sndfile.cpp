// HaruII (or any type a module reads) to a libsndfile format: 16-bit PCM holding the re-centred
// samples exactly (Ogg, which has no PCM, as Vorbis), and the start time and position wherever
// the format keeps them.
#include "convert/convert.h"
#include "convert/interleave.h"
#include "kavtone/kavtone.h"
#include "recordings/sndfile_metadata.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sndfile.h>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace haru {

namespace {

// Extensions libsndfile does not list for its formats, with the format people mean by them.
struct ExtensionAlias {
    const char* extension;
    int format;
};
constexpr ExtensionAlias kAliases[] = {
    {"aif", SF_FORMAT_AIFF}, // libsndfile lists "aiff"
    {"ogg", SF_FORMAT_OGG},  // libsndfile lists "oga"
};

// RIFF WAV, AIFF and AU count their sizes in 32 bits; leave room for the header and its chunks.
constexpr uint64_t kMax32BitDataBytes = UINT32_MAX - 64 * 1024;

bool countsBytesIn32Bits(int majorFormat) {
    return majorFormat == SF_FORMAT_WAV || majorFormat == SF_FORMAT_AIFF ||
           majorFormat == SF_FORMAT_AU;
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

} // namespace

std::optional<int> sndfileFormatFor(const std::string& name) {
    const std::string ext = sfExtension(name);
    if (ext.empty()) return std::nullopt;
    for (const ExtensionAlias& alias : kAliases)
        if (strcasecmp(alias.extension, ext.c_str()) == 0) return withSampleFormat(alias.format);
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0) continue;
        if (info.extension && strcasecmp(info.extension, ext.c_str()) == 0)
            return withSampleFormat(info.format);
    }
    return std::nullopt;
}

bool writeSndfile(SOUNDFILE* in, const WriteTarget& target, int format, const Metadata& metadata,
                  Progress& progress, std::string* error) {
    const int majorFormat = format & SF_FORMAT_TYPEMASK;
    const double rate = std::round(in->sampleRate);
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(in->nChannels);
    info.format = format;
    if (rate != in->sampleRate || !sf_format_check(&info)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "This output format cannot hold %u channels of 16-bit samples at %g Hz.",
                      in->nChannels, in->sampleRate);
        *error = text;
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
    const bool own = target.fd < 0;
    const int fd = own ? ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC) : target.fd;
    if (fd < 0) {
        *error = std::string("Cannot open the output: ") + std::strerror(errno);
        return false;
    }
    SNDFILE* out = sf_open_fd(fd, SFM_WRITE, &info, own ? SF_TRUE : SF_FALSE);
    if (!out) {
        *error = std::string("Cannot create the output: ") + sf_strerror(nullptr);
        if (own)
            ::close(fd);
        else if (::lseek(fd, 0, SEEK_CUR) < 0)
            *error = "This format cannot be written to a pipe (it seeks back to finish its "
                     "header); write it to a file, or choose au, flac, ogg or raw for standard "
                     "output.";
        return false;
    }
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> guard(out, sf_close);
    if (!writeMetadata(out, majorFormat, info.samplerate, metadata, error)) return false;

    // Small reads keep the floats in cache; their frames gather for large writes.
    const unsigned long channels = in->nChannels;
    const unsigned long framesPerWrite = blockFrames(channels);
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
    const bool written = forEachBlock(in, kCachedBlockValues, progress, error,
                                      [&](float* block, unsigned long n, unsigned long stride) {
                                          if (gathered + n > framesPerWrite && !writeGathered())
                                              return false;
                                          interleave(block, stride, channels, n,
                                                     frames.data() + gathered * channels);
                                          gathered += n;
                                          return true;
                                      });
    if (!written || !writeGathered()) return false;
    guard.release();
    if (sf_close(out) != 0) {
        *error = std::string("Cannot finish the output: ") + sf_strerror(nullptr);
        return false;
    }
    return true;
}

} // namespace haru
