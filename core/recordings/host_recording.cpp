// Recordings that a loaded module reads, through the host's record.
#include "recordings/recording_openers.h"

#include "kavtone/kavtone.h"
#include "recordings/frame_arrays.h"
#include "recordings/recording_file.h"
#include "recordings/sound_file.h"

#include "base/system_text.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace haru {

namespace {

// What the host's record says, with the header variant, position and trailing bytes read from
// the file's leading bytes and size without moving its read position.
RecordingInfo describeOpened(const SOUNDFILE* sf) {
    RecordingInfo d;
    d.format = sfTypeOf(sf)->description;
    d.startTime = sf->startTime;
    d.sampleRate = sf->sampleRate;
    d.channels = sf->nChannels;
    d.sampleSize = static_cast<unsigned>(sf->sampleSize < 0 ? -sf->sampleSize : sf->sampleSize);
    d.dataOffset = sf->dataOffset;
    d.frames = sf->nFrames;

    char header[kSfLeadingBytes + 1] = {};
    const ssize_t got = ::pread(sf->fd, header, kSfLeadingBytes, 0);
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

class HostRecording final : public Recording {
  public:
    // The host's record reads through a descriptor of its own; the source is not kept.
    HostRecording(SoundFilePtr sf, const ByteSource& source)
        : Recording(describeOpened(sf.get()), source.name()), sf_(std::move(sf)),
          reopenable_(dynamic_cast<const FileBytes*>(&source) != nullptr) {}

    bool wholeSamples() const override { return true; }

    bool seek(uint64_t frame, std::string* error) override {
        if (!sfSeek(sf_.get(), static_cast<int64_t>(frame), error)) return false;
        position_ = static_cast<uint64_t>(sfTell(sf_.get()));
        return true;
    }

    bool read(unsigned long frames, float* blocks, unsigned long stride,
              std::string* error) override {
        if (frames == 0) return true;
        if (!sfRead(sf_.get(), frames, blocks, static_cast<long>(stride), error)) return false;
        position_ += frames;
        return true;
    }

    bool readFrames(uint64_t frames, const std::vector<unsigned>& columns, SampleType type,
                    void* out, std::string* error) override {
        if (!haru::readFrames(sf_.get(), frames, columns, type, out, error)) return false;
        position_ += frames;
        return true;
    }

    int descriptor() const override { return sf_->fd; }

    std::unique_ptr<Recording> reopen() const override {
        if (!reopenable_) return nullptr;
        std::string ignored;
        std::unique_ptr<FileBytes> file = openFileBytes(name_, &ignored);
        if (!file) return nullptr;
        bool claimed = false;
        return openThroughModules(std::shared_ptr<ByteSource>(std::move(file)), &claimed, &ignored);
    }

    SOUNDFILE* soundFile() override { return sf_.get(); }

  private:
    void applySelection() override {
        std::string ignored; // the channels are checked already
        sfSelectChannels(sf_.get(), selected_, &ignored);
    }

    SoundFilePtr sf_;
    bool reopenable_; // the bytes are a file's, which can be opened again by its name
};

// The leading bytes as the host hands them to the types: NUL-terminated, at most
// kSfLeadingBytes, their count in *got. False with the reason in *error.
bool leadingBytes(ByteSource& source, char (&header)[kSfLeadingBytes + 1], size_t* count,
                  std::string* error) {
    size_t got = 0;
    while (got < kSfLeadingBytes) {
        const int64_t n = source.readAt(got, header + got, kSfLeadingBytes - got, error);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    header[got] = '\0';
    *count = got;
    return true;
}

// Opens bytes through the host: on a duplicate of their descriptor, or from the source itself
// (the host holds its first bytes in a memory file for the module's header reader).
SoundFilePtr openWithHost(const std::shared_ptr<ByteSource>& source, std::string* error) {
    if (source->descriptor() >= 0) {
        const int fd = ::fcntl(source->descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            *error = systemText("Cannot read the file");
            return {nullptr, sfDiscard};
        }
        return {sfOpenDescriptor(fd, source->name(), error), sfDiscard};
    }
    const std::optional<uint64_t> size = source->size(error);
    if (!size) {
        *error = "Cannot read the file: " + *error;
        return {nullptr, sfDiscard};
    }
    SfByteSource bytes;
    bytes.size = *size;
    bytes.readAt = [source](void* dst, size_t n, uint64_t offset, std::string* why) {
        return static_cast<long>(source->readAt(offset, dst, n, why));
    };
    return {sfOpenSource(std::move(bytes), source->name(), error), sfDiscard};
}

} // namespace

RecordingPtr openThroughModules(const std::shared_ptr<ByteSource>& source, bool* claimed,
                                std::string* error) {
    char header[kSfLeadingBytes + 1];
    *claimed = false;
    std::string readError;
    size_t got = 0;
    if (!leadingBytes(*source, header, &got, &readError)) {
        // Unreadable bytes are every reader's failure.
        *claimed = true;
        *error = "Cannot read the file: " + readError;
        return nullptr;
    }
    if (!sfIdentifyType(source->name(), header)) return nullptr;
    *claimed = true;
    SoundFilePtr sf = openWithHost(source, error);
    if (!sf) return nullptr;
    return std::make_unique<HostRecording>(std::move(sf), *source);
}

std::string cutShortText(ByteSource& source) {
    char header[kSfLeadingBytes + 1];
    std::string ignored;
    const std::optional<uint64_t> size = source.size(&ignored);
    size_t got = 0;
    if (!size || !leadingBytes(source, header, &got, &ignored)) return {};
    return cutShortHeaderText(header, got, *size);
}

std::string modulesRefusal() {
    // Neither a module's type nor libsndfile reads the bytes: name both, as both were asked.
    std::string known;
    for (const SOUNDFILETYPE* type : sfTypes())
        known += std::string(known.empty() ? "" : ", ") + type->description;
    return "Not a sound file of a known type (known: " + (known.empty() ? "" : known + ", ") +
           "and the formats libsndfile reads).";
}

} // namespace haru
