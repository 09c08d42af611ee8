// A file libsndfile reads as a stream of blocks, for writing into HaruII through the module. 16-bit
// and 8-bit integer input maps exactly; other sample formats are scaled to 16 bits, rounded and
// clipped.
#include "convert/block_sources.h"
#include "convert/convert.h"
#include "recordings/sample_range.h"
#include "recordings/sndfile_metadata.h"
#include "recordings/sndfile_reading.h"

#include <algorithm>

namespace haru {

namespace {

// Sample formats that libsndfile hands over as 16-bit integers without losing anything.
bool readsExactlyAsShort(int format) {
    // The mask drops the container and byte order, so 16-bit PCM counts as exact in WAV and AIFF
    // alike.
    const int subtype = format & SF_FORMAT_SUBMASK;
    // libsndfile moves 8-bit values into the high byte of the short, so 5 becomes 1280 and can be
    // turned back exactly.
    return subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_S8 ||
           subtype == SF_FORMAT_PCM_U8;
}

} // namespace

std::unique_ptr<SndfileBlocks>
SndfileBlocks::open(const std::string& path, std::optional<double> startTime, std::string* error) {
    SF_INFO info{};
    std::string checkError;
    SNDFILE* file = openSndfile(path, &info, &checkError);
    // A message from openSndfile itself takes precedence; otherwise libsndfile is asked with a
    // null handle, which gives the error of the last failed open.
    if (!file) {
        *error = !checkError.empty() ? checkError
                                     : std::string("Cannot read the file: ") + sf_strerror(nullptr);
        return nullptr;
    }
    const Metadata metadata = readMetadata(file, info.samplerate);
    // The caller's time overrides the file's own. Presence is tested, not the value, so a start of
    // 0 seconds is valid.
    const std::optional<double> start = startTime ? startTime : metadata.startTime;
    if (!start) {
        // No object owns the handle yet, so it is closed by hand; past this point the
        // SndfileBlocks destructor does it.
        sf_close(file);
        *error = "The file carries no start time (no bext chunk, no start in its comment or date); "
                 "give one with --start-time (e.g. 2003-02-14T12:34:56.78Z or seconds since 1970).";
        return nullptr;
    }
    return std::unique_ptr<SndfileBlocks>(new SndfileBlocks(file, info, *start, metadata.position));
}

// A negative frame count is raised to 0 before the cast, which would otherwise turn -1 into the
// largest 64-bit number.
SndfileBlocks::SndfileBlocks(SNDFILE* file, const SF_INFO& info, double startTime,
                             std::optional<PositionTag> position)
    : file_(file), exact_(readsExactlyAsShort(info.format)),
      shape_{startTime, static_cast<double>(info.samplerate), static_cast<unsigned>(info.channels),
             static_cast<uint64_t>(std::max<sf_count_t>(info.frames, 0)), position} {}

SndfileBlocks::~SndfileBlocks() {
    sf_close(file_);
}

// Splits interleaved frames into one run per channel, `stride` floats apart, so stride must be at
// least the frames read. With two channels and a stride of 1000, value 7 (frame 3, channel 1)
// lands in blocks[1003]. At the end of the file it returns true with *got at 0.
bool SndfileBlocks::read(unsigned long frames, float* blocks, unsigned long stride,
                         unsigned long* got, std::string* error) {
    const unsigned long channels = shape_.channels;
    if (exact_)
        shorts_.resize(frames * channels);
    else
        floats_.resize(frames * channels);
    const auto n = static_cast<sf_count_t>(frames);
    const sf_count_t read = exact_ ? sf_readf_short(file_, shorts_.data(), n)
                                   : sf_readf_float(file_, floats_.data(), n);
    *got = 0;
    // The handle's error is checked as well, because a failed read can look like a short count,
    // which would pass for the end of the file.
    if (read < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
        *error = std::string("Cannot read the file: ") + sf_strerror(file_);
        return false;
    }
    const auto count = static_cast<unsigned long>(read);
    for (unsigned long c = 0; c < channels; ++c) {
        float* dst = blocks + c * stride;
        if (exact_) {
            for (unsigned long i = 0; i < count; ++i)
                dst[i] = shorts_[i * channels + c];
            continue;
        }
        // libsndfile scales integer formats to the range -1 to 1 when read as floats, the unit
        // scale converted here. clipped_ is a member, so it carries over from block to block.
        for (unsigned long i = 0; i < count; ++i)
            dst[i] = sampleFromUnit(floats_[i * channels + c], &clipped_);
    }
    *got = count;
    return true;
}

} // namespace haru
