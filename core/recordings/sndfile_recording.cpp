// Recordings that libsndfile reads (WAV, FLAC, Ogg, AIFF, CAF, ...), through its virtual I/O over
// any byte source.
#include "recordings/recording_openers.h"

#include "recordings/frame_conversion.h"
#include "recordings/sample_range.h"
#include "recordings/sndfile_metadata.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <sndfile.h>
#include <vector>

namespace haru {

namespace {

// Values read from libsndfile at a time when they are converted or gathered elsewhere.
constexpr size_t kChunkValues = 16 * 1024;

// libsndfile keeps the error of the last failed open in one variable for the whole process, and
// every open sets it. Opens share this lock, so that they run side by side; an open that failed
// is tried again holding it alone, so that the reason read afterwards is its own.
std::shared_mutex openingLock;

// The position in a byte source that libsndfile reads it from, and the first failure to read it.
struct Cursor {
    // Not owned: the recording that holds the cursor also holds a share of this source.
    ByteSource* source = nullptr;
    sf_count_t position = 0;
    // Later failures do not overwrite it, and error messages prefer it to libsndfile's own text.
    std::string error;
};

// A size that cannot be told is -1 to libsndfile; the reason stays in the cursor, since this
// interface has no other way to pass it on.
sf_count_t cursorLength(void* data) {
    auto* c = static_cast<Cursor*>(data);
    std::string error;
    const std::optional<uint64_t> size = c->source->size(&error);
    if (!size) {
        if (c->error.empty()) c->error = error;
        return -1;
    }
    return static_cast<sf_count_t>(*size);
}

// SEEK_SET keeps the base of 0. A target before the start, or an unknown length, gives -1 and
// leaves the position where it was; a target past the end is accepted, and reading there is left
// to the source. In a source of 1000 bytes, -128 from SEEK_END gives 872.
sf_count_t cursorSeek(sf_count_t offset, int whence, void* data) {
    auto* c = static_cast<Cursor*>(data);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = c->position;
    if (whence == SEEK_END) base = cursorLength(data);
    if (base < 0 || base + offset < 0) return -1;
    c->position = base + offset;
    return c->position;
}

// Keeps asking until the count is filled, because one readAt may give less. A short count
// therefore means the end of the bytes or a failure, and only the cursor's error tells which.
sf_count_t cursorRead(void* buffer, sf_count_t count, void* data) {
    auto* c = static_cast<Cursor*>(data);
    sf_count_t done = 0;
    while (done < count) {
        std::string error;
        const int64_t n =
            c->source->readAt(static_cast<uint64_t>(c->position), static_cast<char*>(buffer) + done,
                              static_cast<size_t>(count - done), &error);
        if (n < 0 && c->error.empty()) c->error = error;
        if (n <= 0) break;
        done += n;
        c->position += n;
    }
    return done;
}

// Files are opened with SFM_READ only, so this just fills the table's place and reports nothing
// written.
sf_count_t cursorWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t cursorTell(void* data) {
    return static_cast<Cursor*>(data)->position;
}

// Filled by position: the order must stay that of SF_VIRTUAL_IO's members (length, seek, read,
// write, tell).
SF_VIRTUAL_IO kCursorIo = {cursorLength, cursorSeek, cursorRead, cursorWrite, cursorTell};

// The name libsndfile gives a format or subtype number.
std::string formatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    // This command needs no open file, hence the null handle. An unknown number gives an empty
    // name, which describe() leaves out of its text.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return {};
    return info.name;
}

// Bytes of one sample of one channel as stored in the file, not as readInto() delivers it.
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

// Sample formats that libsndfile hands over as 16-bit integers without losing anything.
bool readsExactlyAsShort(int format) {
    // The 8-bit formats count too, as libsndfile widens them by a shift: a signed byte of 5
    // arrives as 1280.
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_S8 ||
           subtype == SF_FORMAT_PCM_U8;
}

// The frames of a file whose header does not count them (a FLAC stream written to a pipe), by
// decoding it to the end.
uint64_t countFrames(SNDFILE* file, int channels) {
    constexpr sf_count_t kBlockFrames = 4096;
    // At least one channel's worth, so that the block is never empty.
    std::vector<float> block(static_cast<size_t>(kBlockFrames * std::max(channels, 1)));
    uint64_t frames = 0;
    for (sf_count_t n; (n = sf_readf_float(file, block.data(), kBlockFrames)) > 0;)
        frames += static_cast<uint64_t>(n);
    // Back to the first frame, where the recording's own position starts; without this the first
    // read would find the end.
    sf_seek(file, 0, SEEK_SET);
    return frames;
}

// Runs while the recording is being constructed. It may decode the whole file when the header
// gives no count, so opening such a file takes time in proportion to its length.
RecordingInfo describe(SNDFILE* file, const SF_INFO& info, ByteSource& source) {
    RecordingInfo d;
    const std::string major = formatName(info.format & SF_FORMAT_TYPEMASK);
    const std::string subtype = formatName(info.format & SF_FORMAT_SUBMASK);
    d.format = subtype.empty() ? major : major + ", " + subtype;
    const Metadata metadata = readMetadata(file, info, source);
    d.startTime = metadata.startTime;
    d.position = metadata.position;
    d.sampleRate = info.samplerate;
    d.channels = static_cast<unsigned>(info.channels);
    d.sampleSize = subtypeSampleSize(info.format);
    // libsndfile gives SF_COUNT_MAX for a length it does not know; a negative count is taken as no
    // frames.
    d.frames = info.frames == SF_COUNT_MAX
                   ? countFrames(file, info.channels)
                   : static_cast<uint64_t>(std::max<sf_count_t>(info.frames, 0));
    return d;
}

// libsndfile's reads into arrays of each sample type.
sf_count_t readInto(SNDFILE* file, SampleType type, void* out, sf_count_t frames) {
    // The array's element type must match `type`. The result counts frames, not values, and is
    // less than asked at the end or on an error.
    switch (type) {
    case SampleType::Int16:
        return sf_readf_short(file, static_cast<short*>(out), frames);
    case SampleType::Int32:
        return sf_readf_int(file, static_cast<int*>(out), frames);
    case SampleType::Float32:
        return sf_readf_float(file, static_cast<float*>(out), frames);
    case SampleType::Float64:
        return sf_readf_double(file, static_cast<double*>(out), frames);
    }
    return 0;
}

// Keeps position_ in step with libsndfile's own place in the file, so that every read can be
// checked against the frames left before it starts.
class SndfileRecording final : public Recording {
  public:
    // The base is initialised before the members, so describe() and name() use `source` before it
    // is moved into source_. Moving the cursor's pointer does not move the cursor, whose address
    // libsndfile already holds.
    SndfileRecording(std::shared_ptr<ByteSource> source, std::unique_ptr<Cursor> cursor,
                     SNDFILE* file, const SF_INFO& info)
        : Recording(describe(file, info, *source), source->name()), source_(std::move(source)),
          cursor_(std::move(cursor)), file_(file), shorts_(readsExactlyAsShort(info.format)) {}
    // The body runs before the members go, so the cursor and the source still exist while
    // libsndfile closes the file.
    ~SndfileRecording() override { sf_close(file_); }

    bool wholeSamples() const override { return shorts_; }

    bool seek(uint64_t frame, std::string* error) override {
        // The frame just past the last is allowed: it is where a complete read ends, and
        // readFramesThreaded() seeks there.
        if (frame > frames()) {
            *error = "Cannot seek to frame " + std::to_string(frame) + ": the file has " +
                     std::to_string(frames()) + ".";
            return false;
        }
        if (sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
            *error = failure("Cannot seek in the file");
            return false;
        }
        position_ = frame;
        return true;
    }

    // Writes one block for each selected channel, `stride` floats apart, from interleaved chunks.
    // With a stride of 1000, the frame at offset 20 of the second selected channel goes to
    // blocks[1020].
    bool read(unsigned long frames, float* blocks, unsigned long stride,
              std::string* error) override {
        if (!within(frames, error)) return false;
        const unsigned width = channels();
        // A chunk is counted in whole frames: two channels give 16384 / 2 = 8192. The lower bound
        // of 1 keeps the loop moving when a frame has more than 16384 channels.
        const size_t chunk = std::max<size_t>(1, kChunkValues / width);
        if (shorts_)
            shortBuffer_.resize(chunk * width);
        else
            floatBuffer_.resize(chunk * width);
        for (unsigned long done = 0; done < frames;) {
            const auto n = static_cast<sf_count_t>(std::min<size_t>(frames - done, chunk));
            const sf_count_t got = shorts_ ? sf_readf_short(file_, shortBuffer_.data(), n)
                                           : sf_readf_float(file_, floatBuffer_.data(), n);
            // within() has already promised these frames, so a short count here is a failure and
            // not an ordinary end.
            if (got != n) return failed(position_ + counted(got), error);
            for (size_t j = 0; j < selected_.size(); ++j) {
                float* dst = blocks + j * stride + done;
                const unsigned c = selected_[j];
                // Shorts are stored as they are, whereas libsndfile's float reads bring integer
                // samples to the range of -1 to 1, so they are multiplied back up.
                if (shorts_)
                    for (sf_count_t i = 0; i < n; ++i)
                        dst[i] = shortBuffer_[static_cast<size_t>(i) * width + c];
                else
                    for (sf_count_t i = 0; i < n; ++i)
                        dst[i] = floatBuffer_[static_cast<size_t>(i) * width + c] * kFullScale;
            }
            done += static_cast<unsigned long>(n);
            position_ += static_cast<uint64_t>(n);
        }
        return true;
    }

    // Writes interleaved frames of columns.size() samples each. The columns are indices into the
    // selected channels, not channel numbers of the file.
    bool readFrames(uint64_t frames, const std::vector<unsigned>& columns, SampleType type,
                    void* out, std::string* error) override {
        if (!within(frames, error)) return false;
        const unsigned width = channels();
        const size_t bytes = sampleBytes(type);
        auto* dst = static_cast<unsigned char*>(out);
        bool everyChannel = columns.size() == width && selected_.size() == width;
        for (unsigned k = 0; everyChannel && k < width; ++k)
            everyChannel = columns[k] == k;
        // With as many channels selected as the file has, and columns 0, 1, 2 and so on,
        // libsndfile reads straight into the caller's array in one call, without a buffer or a
        // copy.
        if (everyChannel) {
            const sf_count_t got = readInto(file_, type, out, static_cast<sf_count_t>(frames));
            // Counts what arrived even when it falls short, so the message names the frame really
            // reached.
            position_ += counted(got);
            return got == static_cast<sf_count_t>(frames) || failed(position_, error);
        }
        const size_t chunk = std::max<size_t>(1, kChunkValues / width);
        frameBuffer_.resize(chunk * width * bytes);
        const size_t frameBytes = columns.size() * bytes;
        for (uint64_t done = 0; done < frames;) {
            const auto n = static_cast<sf_count_t>(std::min<uint64_t>(frames - done, chunk));
            const sf_count_t got = readInto(file_, type, frameBuffer_.data(), n);
            if (got != n) return failed(position_ + counted(got), error);
            for (sf_count_t i = 0; i < n; ++i) {
                const unsigned char* frame =
                    frameBuffer_.data() + static_cast<size_t>(i) * width * bytes;
                // Two columns of Int16 make frames of 4 bytes, so with 8192 frames done, frame 3
                // of the next chunk starts at byte 8195 * 4 = 32780.
                unsigned char* to = dst + (done + static_cast<uint64_t>(i)) * frameBytes;
                // Two lookups: with channels 2 and 5 selected, column 1 copies the file's channel
                // 5.
                for (size_t k = 0; k < columns.size(); ++k)
                    std::memcpy(to + k * bytes, frame + selected_[columns[k]] * bytes, bytes);
            }
            done += static_cast<uint64_t>(n);
            position_ += static_cast<uint64_t>(n);
        }
        return true;
    }

    int descriptor() const override { return source_->descriptor(); }

    // Only a source of plain file bytes can be opened again, by its name. The path may lead to
    // another file by now, so a caller has to compare the two, as threaded_read.cpp does. The new
    // recording shares neither cursor nor buffers with this one.
    std::unique_ptr<Recording> reopen() const override {
        if (!dynamic_cast<const FileBytes*>(source_.get())) return nullptr;
        std::string ignored;
        std::unique_ptr<FileBytes> file = openFileBytes(name_, &ignored);
        if (!file) return nullptr;
        return openThroughSndfile(std::shared_ptr<ByteSource>(std::move(file)), &ignored);
    }

  private:
    // Nothing to prepare: the reads decode all channels and look up selected_ each time.
    void applySelection() override {}

    // Called before anything is read, so a request for too many frames leaves the output and the
    // position untouched.
    bool within(uint64_t frames, std::string* error) const {
        if (frames <= framesLeft()) return true;
        *error = "Cannot read " + std::to_string(frames) + " frames from frame " +
                 std::to_string(position_) + ": the file has " + std::to_string(this->frames()) +
                 ".";
        return false;
    }

    // A negative count becomes 0 rather than a huge unsigned number.
    static uint64_t counted(sf_count_t got) {
        return static_cast<uint64_t>(std::max<sf_count_t>(got, 0));
    }

    // A read that ended early, at frame `reached`.
    bool failed(uint64_t reached, std::string* error) {
        const std::string where =
            std::to_string(reached) + " of its " + std::to_string(frames()) + " frames";
        // No error from either the source or libsndfile means that the data simply stopped before
        // the header's count.
        if (cursor_->error.empty() && sf_error(file_) == SF_ERR_NO_ERROR)
            *error = "Cannot read the file: it ends after " + where + ".";
        else
            *error = failure(("Cannot read the file after " + where).c_str());
        return false;
    }

    // The source's error comes first: libsndfile sees only a short count from cursorRead() and
    // cannot know the reason.
    std::string failure(const char* what) const {
        return std::string(what) + ": " +
               (cursor_->error.empty() ? std::string(sf_strerror(file_)) : cursor_->error);
    }

    std::shared_ptr<ByteSource> source_;
    // On the heap because libsndfile keeps its address for as long as the file is open.
    std::unique_ptr<Cursor> cursor_;
    SNDFILE* file_;
    bool shorts_; // blocks are read as 16-bit integers, without scaling
    // The buffers are kept between calls, so that reads of similar size do not allocate each time.
    std::vector<short> shortBuffer_;
    std::vector<float> floatBuffer_;
    std::vector<unsigned char> frameBuffer_;
};

// sf_open_virtual over a fresh cursor; the cursor stays with the file.
SNDFILE* openVirtual(ByteSource& source, Cursor* cursor, SF_INFO* info) {
    // Everything is reset because a second attempt reuses the cursor and the info of the one that
    // failed.
    cursor->source = &source;
    cursor->position = 0;
    cursor->error.clear();
    *info = {};
    return sf_open_virtual(&kCursorIo, SFM_READ, info, cursor);
}

} // namespace

// Returns null with *error untouched when libsndfile does not recognise the format or the bytes
// could not be read, so the caller must not expect a message with every null.
RecordingPtr openThroughSndfile(const std::shared_ptr<ByteSource>& source, std::string* error) {
    auto cursor = std::make_unique<Cursor>();
    SF_INFO info{};
    SNDFILE* file = nullptr;
    {
        // The inner block ends this lock before the exclusive one is taken; a thread that still
        // held its share would wait for itself.
        const std::shared_lock shared(openingLock);
        file = openVirtual(*source, cursor.get(), &info);
        if (file) return std::make_unique<SndfileRecording>(source, std::move(cursor), file, info);
    }
    // Held until the return, so that no other open made here replaces the error before
    // sf_error(nullptr) and sf_strerror(nullptr) read it.
    const std::unique_lock alone(openingLock);
    file = openVirtual(*source, cursor.get(), &info);
    if (file) return std::make_unique<SndfileRecording>(source, std::move(cursor), file, info);
    // Past "not recognised" and failures to read the bytes (which the modules have met too),
    // libsndfile knew the format and names what is wrong with the file.
    const int code = sf_error(nullptr);
    if (code != SF_ERR_NO_ERROR && code != SF_ERR_UNRECOGNISED_FORMAT && code != SF_ERR_SYSTEM &&
        cursor->error.empty())
        *error = std::string("Cannot read the file: ") + sf_strerror(nullptr);
    return nullptr;
}

} // namespace haru
