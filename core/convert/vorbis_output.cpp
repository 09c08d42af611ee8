// Ogg Vorbis streams through libvorbisenc, paged with libogg, written to a descriptor.
#include "convert/sample_output.h"

#include "recordings/sample_range.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

namespace haru {

namespace {

// libsndfile's default quality for Vorbis.
constexpr float kQuality = 0.4f;
// The logical stream's serial number: any fixed one, so that a conversion gives the same bytes
// each time.
constexpr int kSerialNumber = 0x68617275; // "haru"

// The calls go in order: open once, write for each block, finish once. Samples pass from the
// encoder's buffers through blocks and packets into stream_, and from there as pages to fd_; write
// and finish share drain for that path.
class VorbisOutput final : public SampleOutput {
  public:
    VorbisOutput(int fd, unsigned channels) : fd_(fd), channels_(channels) {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    // The stream, block and dsp state exist only once open has got past the encoder's setup, so
    // after a refused rate or channel count they must not be cleared. The dsp state refers to
    // info_, which is therefore cleared last.
    ~VorbisOutput() override {
        if (started_) {
            ogg_stream_clear(&stream_);
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    VorbisOutput(const VorbisOutput&) = delete;
    VorbisOutput& operator=(const VorbisOutput&) = delete;

    bool open(unsigned rate, const VorbisComments& comments, std::string* error) {
        if (vorbis_encode_init_vbr(&info_, static_cast<long>(channels_), static_cast<long>(rate),
                                   kQuality) != 0)
            return fail(error, "Cannot create the output: the Vorbis encoder takes no " +
                                   std::to_string(channels_) + " channels at " +
                                   std::to_string(rate) + " Hz.");
        // The tags must be in place before vorbis_analysis_headerout, which packs them into the
        // second header packet.
        for (const auto& [name, value] : comments)
            vorbis_comment_add_tag(&comment_, name.c_str(), value.c_str());
        vorbis_analysis_init(&dsp_, &info_);
        vorbis_block_init(&dsp_, &block_);
        ogg_stream_init(&stream_, kSerialNumber);
        started_ = true;
        ogg_packet header, comment, code;
        vorbis_analysis_headerout(&dsp_, &comment_, &header, &comment, &code);
        ogg_stream_packetin(&stream_, &header);
        ogg_stream_packetin(&stream_, &comment);
        ogg_stream_packetin(&stream_, &code);
        // The headers on pages of their own, before any audio.
        ogg_page page;
        // Flush gives out pages that are not full, where pageout would hold the headers back until
        // audio filled the page.
        while (ogg_stream_flush(&stream_, &page))
            if (!writePage(page)) return fail(error, "Cannot write the output: " + ioError_);
        return true;
    }

    // Splits interleaved 16-bit samples into the encoder's one float buffer per channel: with 2
    // channels, frame 3 of channel 1 is frames[3 * 2 + 1], the eighth sample. The count must be
    // above 0, since libvorbis takes 0 as the end of the stream.
    bool write(const short* frames, unsigned long count, std::string* error) override {
        float** buffers = vorbis_analysis_buffer(&dsp_, static_cast<int>(count));
        for (unsigned c = 0; c < channels_; ++c)
            for (unsigned long i = 0; i < count; ++i)
                buffers[c][i] = frames[i * channels_ + c] / kFullScale;
        vorbis_analysis_wrote(&dsp_, static_cast<int>(count));
        return drain() || fail(error, "Cannot write the output: " + ioError_);
    }

    bool finish(std::string* error) override {
        // A count of 0 ends the stream. The encoder then releases the samples it held back, and
        // the last packet carries the end mark that makes pageout give out the final page even
        // when it is not full.
        vorbis_analysis_wrote(&dsp_, 0);
        return drain() || fail(error, "Cannot finish the output: " + ioError_);
    }

  private:
    // Returns false so that a caller can set the message and return in one expression.
    static bool fail(std::string* error, std::string text) {
        *error = std::move(text);
        return false;
    }

    // Encodes what the encoder holds and writes the pages it fills.
    bool drain() {
        // Blocks come out only while enough samples are buffered; the rest waits for the next
        // write or for finish.
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp_, &packet)) {
                ogg_stream_packetin(&stream_, &packet);
                ogg_page page;
                // Packets that do not yet fill a page stay in stream_ for a later drain.
                while (ogg_stream_pageout(&stream_, &page))
                    if (!writePage(page)) return false;
            }
        }
        return true;
    }

    // The page points into libogg's own memory, which the next call on the stream may reuse, so it
    // is written at once.
    bool writePage(const ogg_page& page) {
        return writeAll(page.header, static_cast<size_t>(page.header_len)) &&
               writeAll(page.body, static_cast<size_t>(page.body_len));
    }

    bool writeAll(const unsigned char* bytes, size_t size) {
        // A write may take only part: of 100 bytes it takes 60, and the next round offers the 40
        // from bytes + 60. An interrupted call is repeated; a result of 0 counts as a failure, or
        // the loop might never end.
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd_, bytes + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ioError_ = n < 0 ? std::strerror(errno) : "nothing was written";
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Only written to here; the class does not close it.
    int fd_;
    unsigned channels_;
    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
    ogg_stream_state stream_;
    bool started_ = false;
    // Set by writeAll when a write fails, and read by open, write and finish for their messages.
    std::string ioError_;
};

} // namespace

// On success the header pages are already written to fd. On failure error holds the reason, and fd
// may have received part of the headers.
std::unique_ptr<SampleOutput> openVorbisOutput(int fd, unsigned rate, unsigned channels,
                                               const VorbisComments& comments, std::string* error) {
    auto output = std::make_unique<VorbisOutput>(fd, channels);
    if (!output->open(rate, comments, error)) return nullptr;
    return output;
}

} // namespace haru
