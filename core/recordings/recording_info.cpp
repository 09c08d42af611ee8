#include "recordings/recording_info.h"

#include "recordings/sndfile_metadata.h"
#include "recordings/sndfile_reading.h"
#include "recordings/sound_file.h"

#include <cstring>
#include <memory>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace haru {

namespace {

// The name libsndfile gives a format or subtype number.
std::string formatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return {};
    return info.name;
}

std::optional<unsigned> subtypeSampleSize(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return std::nullopt; // compressed: no fixed size
    }
}

// The frames of a file whose header does not count them (a FLAC stream written to a pipe), by
// decoding it to the end.
uint64_t countFrames(SNDFILE* file, int channels) {
    constexpr sf_count_t kBlockFrames = 4096;
    std::vector<float> block(static_cast<size_t>(kBlockFrames * std::max(channels, 1)));
    uint64_t frames = 0;
    for (sf_count_t n; (n = sf_readf_float(file, block.data(), kBlockFrames)) > 0;)
        frames += static_cast<uint64_t>(n);
    sf_seek(file, 0, SEEK_SET);
    return frames;
}

// False with libsndfile's reason in *error when it recognised the format but cannot read the file,
// and with *error empty when it does not recognise it.
bool describeWithSndfile(const std::string& path, RecordingInfo* out, std::string* error) {
    SF_INFO info{};
    std::string checkError;
    SNDFILE* file = openSndfile(path, &info, &checkError);
    if (!file && !checkError.empty()) {
        *error = checkError;
        return false;
    }
    if (!file) {
        // Past "not recognised" and system errors (which the host has said already), libsndfile
        // knew the format and names what is wrong with the file.
        const int code = sf_error(nullptr);
        if (code != SF_ERR_NO_ERROR && code != SF_ERR_UNRECOGNISED_FORMAT && code != SF_ERR_SYSTEM)
            *error = std::string("Cannot read the file: ") + sf_strerror(nullptr);
        return false;
    }
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> guard(file, sf_close);
    RecordingInfo d;
    const std::string major = formatName(info.format & SF_FORMAT_TYPEMASK);
    const std::string subtype = formatName(info.format & SF_FORMAT_SUBMASK);
    d.format = subtype.empty() ? major : major + ", " + subtype;
    const Metadata metadata = readMetadata(file, info.samplerate);
    d.startTime = metadata.startTime;
    d.position = metadata.position;
    d.sampleRate = info.samplerate;
    d.channels = static_cast<unsigned>(info.channels);
    d.sampleSize = subtypeSampleSize(info.format);
    d.frames = info.frames == SF_COUNT_MAX
                   ? countFrames(file, info.channels)
                   : static_cast<uint64_t>(std::max<sf_count_t>(info.frames, 0));
    *out = std::move(d);
    return true;
}

} // namespace

const char* variantName(HeaderVariant variant) {
    switch (variant) {
    case HeaderVariant::Bir:
        return "BIR";
    case HeaderVariant::PositionTag:
        return "position tag";
    case HeaderVariant::None:
        break;
    }
    return nullptr;
}

std::optional<double> RecordingInfo::endTime() const {
    if (!startTime) return std::nullopt;
    return *startTime + duration();
}

RecordingInfo describeOpened(const SOUNDFILE* sf) {
    RecordingInfo d;
    d.format = sfTypeOf(sf)->description;
    d.startTime = sf->startTime;
    d.sampleRate = sf->sampleRate;
    d.channels = sf->nChannels;
    d.sampleSize = static_cast<unsigned>(sf->sampleSize < 0 ? -sf->sampleSize : sf->sampleSize);
    d.dataOffset = sf->dataOffset;
    d.frames = sf->nFrames;

    char header[kHaruHeaderSize + 1] = {};
    const ssize_t got = ::pread(sf->fd, header, kHaruHeaderSize, 0);
    if (got > 0) {
        d.variant = headerVariantOf(header, static_cast<size_t>(got));
        if (d.variant == HeaderVariant::PositionTag) d.position = readPositionTag(header);
    }
    struct stat info {};
    const uint64_t used =
        d.dataOffset.value_or(0) + d.frames * d.channels * d.sampleSize.value_or(0);
    if (::fstat(sf->fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) >= used)
        d.trailingBytes = static_cast<uint64_t>(info.st_size) - used;
    return d;
}

bool describeRecording(const std::string& path, RecordingInfo* info, std::string* error) {
    std::string hostError;
    OpenFailure failure;
    if (const SoundFilePtr sf = openSoundFile(path, &hostError, &failure)) {
        *info = describeOpened(sf.get());
        return true;
    }
    if (failure.file) {
        *error = hostError;
        return false;
    }
    std::string sndfileError;
    if (describeWithSndfile(path, info, &sndfileError)) return true;
    *error = sndfileError.empty() ? hostError : sndfileError;
    return false;
}

} // namespace haru
