// FLAC streams through libFLAC's stream encoder, written to a descriptor.
#include "convert/sample_output.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace haru {

namespace {

// libsndfile's default level, and the one the flac tool uses.
constexpr unsigned kCompressionLevel = 5;
// Matches the shorts that write() receives; the encoder is told this depth in open(), although its
// samples travel as 32-bit integers.
constexpr unsigned kBitsPerSample = 16;

class FlacOutput final : public SampleOutput {
  public:
    FlacOutput(int fd, unsigned channels) : fd_(fd), channels_(channels) {}
    // The encoder goes first because it keeps pointing at the comment block handed over in open().
    // Either pointer may still be null when open() failed early.
    ~FlacOutput() override {
        if (encoder_) FLAC__stream_encoder_delete(encoder_);
        if (comments_) FLAC__metadata_object_delete(comments_);
    }
    FlacOutput(const FlacOutput&) = delete;
    FlacOutput& operator=(const FlacOutput&) = delete;

    bool open(unsigned rate, uint64_t frames, const VorbisComments& comments, std::string* error) {
        encoder_ = FLAC__stream_encoder_new();
        comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (!encoder_ || !comments_) return fail(error, "Cannot create the output: out of memory");
        // Building an entry allocates its text. Appending with copy set to false hands that memory
        // to comments_, so a successful pass frees nothing here and the destructor releases it
        // with the block.
        for (const auto& [name, value] : comments) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
                    &entry, name.c_str(), value.c_str()) ||
                !FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, false))
                return fail(error, "Cannot add the metadata to the output: " + name + "=" + value);
        }
        // libFLAC accepts settings only before initialisation. The setters' results are not looked
        // at, since a combination the encoder cannot take comes back as the status of the init
        // call below.
        FLAC__stream_encoder_set_channels(encoder_, channels_);
        FLAC__stream_encoder_set_bits_per_sample(encoder_, kBitsPerSample);
        FLAC__stream_encoder_set_sample_rate(encoder_, rate);
        FLAC__stream_encoder_set_compression_level(encoder_, kCompressionLevel);
        FLAC__stream_encoder_set_total_samples_estimate(encoder_, frames);
        FLAC__stream_encoder_set_metadata(encoder_, &comments_, 1);
        // Initialising already sends the stream marker and metadata through writeBytes, so the
        // descriptor must be ready by now. The encoder keeps `this` for its callbacks, hence an
        // object that cannot be copied. The null argument is the metadata callback, not needed
        // where STREAMINFO is rewritten by seeking.
        const FLAC__StreamEncoderInitStatus status = FLAC__stream_encoder_init_stream(
            encoder_, writeBytes, seekTo, tellWhere, nullptr, this);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            return fail(error, std::string("Cannot create the output: ") +
                                   FLAC__StreamEncoderInitStatusString[status]);
        return true;
    }

    // Widens the shorts to the 32-bit integers libFLAC takes, without scaling. The encoder counts
    // frames, not values: 1000 stereo frames fill samples_ with 2000 integers, but 1000 is passed
    // on.
    bool write(const short* frames, unsigned long count, std::string* error) override {
        samples_.assign(frames, frames + count * channels_);
        if (FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(),
                                                     static_cast<uint32_t>(count)))
            return true;
        return fail(error, "Cannot write the output: " + reason());
    }

    // Encodes the last, possibly shorter block and then updates STREAMINFO through seekTo and
    // writeBytes, so the descriptor must stay open until this returns.
    bool finish(std::string* error) override {
        if (FLAC__stream_encoder_finish(encoder_)) return true;
        return fail(error, "Cannot finish the output: " + reason());
    }

  private:
    static bool fail(std::string* error, std::string text) {
        *error = std::move(text);
        return false;
    }

    // After a failed callback the encoder's state tells only that a callback failed, so the
    // system's message saved by writeBytes comes first.
    std::string reason() const {
        if (!ioError_.empty()) return ioError_;
        return FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder_)];
    }

    static FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*,
                                                     const FLAC__byte buffer[], size_t bytes,
                                                     uint32_t, uint32_t, void* data) {
        auto* self = static_cast<FlacOutput*>(data);
        // The system may accept part of the buffer: if 5000 of 8192 bytes go through, the next
        // call starts at byte 5000 with 3192 left.
        for (size_t done = 0; done < bytes;) {
            const ssize_t n = ::write(self->fd_, buffer + done, bytes - done);
            if (n < 0 && errno == EINTR) continue;
            // Zero counts as a failure too, as retrying a write that makes no progress could loop
            // forever. It sets no errno, hence its own text.
            if (n <= 0) {
                self->ioError_ = n < 0 ? std::strerror(errno) : "nothing was written";
                return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
            }
            done += static_cast<size_t>(n);
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    // A pipe cannot seek: the encoder then leaves STREAMINFO as it began.
    static FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                void* data) {
        const int fd = static_cast<FlacOutput*>(data)->fd_;
        if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0)
            return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
        // Unsupported lets the encoder finish without updating the header, while an error makes
        // its finish fail.
        return errno == ESPIPE ? FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED
                               : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }

    // Offsets are absolute in the descriptor, the same origin seekTo uses, so the header is found
    // again even when the stream does not begin at byte 0.
    static FLAC__StreamEncoderTellStatus tellWhere(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                   void* data) {
        const off_t at = ::lseek(static_cast<FlacOutput*>(data)->fd_, 0, SEEK_CUR);
        if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
        *offset = static_cast<FLAC__uint64>(at);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    // Borrowed: the destructor leaves it open.
    int fd_;
    unsigned channels_;
    FLAC__StreamEncoder* encoder_ = nullptr;
    FLAC__StreamMetadata* comments_ = nullptr;
    // A member so that its allocation serves one write after another.
    std::vector<FLAC__int32> samples_;
    std::string ioError_;
};

} // namespace

std::unique_ptr<SampleOutput> openFlacOutput(int fd, unsigned rate, unsigned channels,
                                             uint64_t frames, const VorbisComments& comments,
                                             std::string* error) {
    auto output = std::make_unique<FlacOutput>(fd, channels);
    // On failure the unique_ptr destroys the half-opened object, which frees whatever open() had
    // created.
    if (!output->open(rate, frames, comments, error)) return nullptr;
    return output;
}

} // namespace haru
