// The readers of Vorbis comments on arbitrary bytes, as a FLAC stream, an Ogg FLAC stream and an
// Ogg Vorbis stream in turn (libFLAC's and libvorbisfile's parsers, reading through the byte
// source's callbacks, which may be asked to seek anywhere); whatever comments they find make a
// start time within the range the tool's texts hold, or none.
#include "harness.h"
#include "recordings/byte_source.h"
#include "recordings/sndfile_metadata.h"
#include "recordings/time_text.h"
#include "recordings/vorbis_comments.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sndfile.h>
#include <string>

namespace {

class MemoryBytes final : public haru::ByteSource {
  public:
    MemoryBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int64_t readAt(uint64_t offset, void* buffer, size_t n, std::string*) override {
        if (offset >= size_) return 0;
        const size_t count = std::min<uint64_t>(n, size_ - offset);
        std::memcpy(buffer, data_ + offset, count);
        return static_cast<int64_t>(count);
    }
    std::optional<uint64_t> size(std::string*) override { return size_; }
    const std::string& name() const override { return name_; }

  private:
    const uint8_t* data_;
    size_t size_;
    std::string name_ = "f";
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryBytes bytes(data, size);
    for (const int format : {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_PCM_16,
                             SF_FORMAT_OGG | SF_FORMAT_VORBIS}) {
        haru::MetadataFields fields;
        fields.vorbis = haru::readVorbisComments(bytes, format);
        const haru::Metadata m = haru::metadataFromFields(fields, 48000);
        if (m.startTime)
            FUZZ_CHECK(haru::withinTimeRange(*m.startTime), "start time %.17g", *m.startTime);
    }
    return 0;
}
