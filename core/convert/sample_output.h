// Where a conversion's 16-bit frames go: a file libsndfile writes, or a FLAC or Ogg Vorbis stream
// written with the codecs' own libraries, which take any Vorbis comments (libsndfile writes only
// a few of them, and no TIME_REFERENCE).
#pragma once

#include "recordings/vorbis_comments.h"

#include <cstdint>
#include <memory>
#include <string>

namespace haru {

class SampleOutput {
  public:
    virtual ~SampleOutput() = default;
    // Writes `frames` interleaved frames; false with the reason in *error.
    virtual bool write(const short* frames, unsigned long count, std::string* error) = 0;
    // Completes the stream (the encoder's last blocks, the header's counts where it can seek
    // back); false with the reason in *error.
    virtual bool finish(std::string* error) = 0;
};

// A FLAC stream (compression level 5) of `channels` channels at `rate` onto `fd`, which stays
// open; `frames` is what STREAMINFO says before the encoder can seek back to count them. Null
// with the reason in *error.
std::unique_ptr<SampleOutput> openFlacOutput(int fd, unsigned rate, unsigned channels,
                                             uint64_t frames, const VorbisComments& comments,
                                             std::string* error);
// An Ogg Vorbis stream (quality 0.4, as libsndfile encodes) onto `fd`, which stays open.
std::unique_ptr<SampleOutput> openVorbisOutput(int fd, unsigned rate, unsigned channels,
                                               const VorbisComments& comments, std::string* error);

} // namespace haru
