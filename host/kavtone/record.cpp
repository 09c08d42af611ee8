// The SOUNDFILE record: construction, its 16-bit reader and writer, and the descriptor helpers
// the standard operations share.
#include "state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// `scratch` points into a vector the state owns, so that vector must not be resized later.
// swapWriteShort recognises the library's own buffer by this address.
SOUNDFILE::SOUNDFILE() : state(std::make_unique<SoundFileState>()) {
    state->scratch.resize(kScratchShorts);
    scratch = state->scratch.data();
}

// Defined where SoundFileState is complete, as deleting it through the unique_ptr requires. It
// does not close fd; that is left to whoever deletes the record.
SOUNDFILE::~SOUNDFILE() = default;

// The returned pointer is good until the next sfFail on the same record or until the record is
// deleted, so callers that keep the text copy it.
const char* sfFail(SOUNDFILE* sf, std::string text) {
    sf->state->error = std::move(text);
    return sf->state->error.c_str();
}

// 0 means the layout cannot be handled, and callers must test for it before dividing. A negative
// sampleSize counts by its magnitude: -2 with 2 channels gives 4, while 3 gives 0.
size_t sfFrameBytes(const SOUNDFILE* sf) {
    const int32_t size = sf->sampleSize < 0 ? -sf->sampleSize : sf->sampleSize;
    if ((size != 1 && size != 2) || sf->nChannels == 0 || sf->nChannels > kMaxChannels) return 0;
    return static_cast<size_t>(size) * sf->nChannels;
}

// The extra cache line is for sfStandardRead, which may start its data up to one byte short of a
// line into the buffer and still needs room for a whole frame. Growing drops whatever was
// buffered.
void sfEnsureBuffer(SoundFileState& st, size_t frameBytes) {
    const size_t wanted = std::max(kIoBufferBytes, frameBytes + kCacheLineBytes);
    if (st.capacity >= wanted) return;
    st.buffer = std::make_unique_for_overwrite<unsigned char[]>(wanted);
    st.capacity = wanted;
    st.begin = st.end = 0;
}

// A single read that may come back short: 0 means the end and -1 an error with its text in
// `error`. A source has no file offset, so sourceAt keeps the place.
long sfReadSome(SOUNDFILE* sf, void* dst, size_t size, std::string* error) {
    SoundFileState& st = *sf->state;
    if (st.source.readAt) {
        const long n = st.source.readAt(dst, size, st.sourceAt, error);
        if (n > 0) st.sourceAt += static_cast<uint64_t>(n);
        return n;
    }
    for (;;) {
        const ssize_t n = ::read(sf->fd, dst, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) {
            *error = std::strerror(errno);
            return -1;
        }
    }
}

// For a source this only notes the place, so a bad offset shows up at the next read. Bytes already
// buffered are not dropped; callers reset begin and end themselves.
bool sfSeekBytes(SOUNDFILE* sf, uint64_t offset, std::string* error) {
    SoundFileState& st = *sf->state;
    if (st.source.readAt) {
        st.sourceAt = offset;
        return true;
    }
    if (::lseek(sf->fd, static_cast<off_t>(offset), SEEK_SET) >= 0) return true;
    *error = std::strerror(errno);
    return false;
}

// A result below `size` means the file ended there. An error gives -1 even if some bytes had
// arrived. It reads the descriptor directly, never the byte source.
long sfReadFully(int fd, void* dst, size_t size) {
    auto* p = static_cast<unsigned char*>(dst);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

bool sfWriteFully(int fd, const void* src, size_t size) {
    const auto* p = static_cast<const unsigned char*>(src);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so a stale value is cleared before the caller
            // reports it.
            if (n == 0) errno = 0;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The shift works on an int, and the cast drops what passes 16 bits: 0x1234 becomes 0x123412, then
// 0x3412.
static unsigned short swap16(unsigned short v) {
    return static_cast<unsigned short>((v >> 8) | (v << 8));
}

// All or nothing for the caller: on false, dst may be partly filled and is not swapped.
bool SOUNDFILE::swapReadShort(unsigned short* dst, unsigned long count) {
    const size_t bytes = count * sizeof(unsigned short);
    if (sfReadFully(fd, dst, bytes) != static_cast<long>(bytes)) return false;
    if (swapBytes)
        for (unsigned long i = 0; i < count; ++i)
            dst[i] = swap16(dst[i]);
    return true;
}

bool SOUNDFILE::swapWriteShort(unsigned short* src, unsigned short* scratchBuf,
                               unsigned long count) {
    // Keep the order of bytes: anything the standard write holds goes out first.
    if (state->created && state->end > 0 && !sfFlush(this)) return false;
    if (!swapBytes) return sfWriteFully(fd, src, count * sizeof(unsigned short));
    // Our own scratch has a known capacity; a caller's own buffer must hold `count` values.
    const unsigned long room = scratchBuf == state->scratch.data() ? state->scratch.size() : count;
    // With no room each pass would write 0 values and the loop would never end.
    if (scratchBuf == nullptr || room == 0) return false;
    for (unsigned long done = 0; done < count;) {
        // Swaps in pieces so that src stays unchanged: with room for 1000 values, 2500 go out as
        // 1000, 1000 and 500.
        const unsigned long n = std::min(room, count - done);
        for (unsigned long i = 0; i < n; ++i)
            scratchBuf[i] = swap16(src[done + i]);
        if (!sfWriteFully(fd, scratchBuf, n * sizeof(unsigned short))) return false;
        done += n;
    }
    return true;
}

void SOUNDFILE::setStandardParams() {
    SoundFileState& st = *state;
    // Set even when a check below fails, so that checkOpened reports openError and not an
    // unfinished opening.
    st.ready = true;
    st.frame = 0;
    st.begin = st.end = 0;
    st.openError.clear();
    if (nChannels == 0 || nChannels > kMaxChannels) {
        st.openError = "The file's header gives " + std::to_string(nChannels) + " channels; 1 to " +
                       std::to_string(kMaxChannels) + " can be read.";
        return;
    }
    st.selection.assign(nChannels, 1);
    chanSelect = st.selection.data();
    // The first sfStandardRead relies on this position, as it reads on from wherever the
    // descriptor or source stands.
    if (std::string error; !sfSeekBytes(this, dataOffset, &error))
        st.openError = "Cannot go to the first sample: " + error;
}
