// The standard read and seek: frames come from the record's descriptor through a large buffer
// and are delivered "as stored" into one block per selected channel.
#include "kavtone/dispatch.h"
#include "state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// One stored sample as the value the standard read delivers: a 2-byte sample as its 16-bit value,
// a 1-byte sample as its value times 256, either unsigned or two's complement.
template <int Size, bool BigEndian, bool Unsigned>
[[gnu::always_inline]] inline float storedValue(const unsigned char* p) {
    if constexpr (Size == 1) {
        return Unsigned ? static_cast<float>(p[0]) * 256.0f
                        : static_cast<float>(static_cast<signed char>(p[0])) * 256.0f;
    } else {
        const unsigned v = BigEndian ? (unsigned{p[0]} << 8) | p[1] : (unsigned{p[1]} << 8) | p[0];
        return Unsigned ? static_cast<float>(v)
                        : static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(v)));
    }
}

// One channel's samples, FrameBytes apart (0: frameBytes apart, known only at run time).
template <int Size, bool BigEndian, bool Unsigned, size_t FrameBytes>
[[gnu::always_inline]] inline void deliverRun(const unsigned char* src, size_t frameBytes,
                                              size_t frames, float* dst) {
    const size_t step = FrameBytes != 0 ? FrameBytes : frameBytes;
    for (size_t i = 0; i < frames; ++i)
        dst[i] = storedValue<Size, BigEndian, Unsigned>(src + i * step);
}

// Frames of one, two and four channels get loops with the step fixed, which the compiler turns
// into vector code; other channel counts take the loop with the step known at run time.
template <int Size, bool BigEndian, bool Unsigned>
[[gnu::always_inline]] inline void deliverChannel(const unsigned char* src, size_t frameBytes,
                                                  size_t frames, float* dst) {
    switch (frameBytes / Size) {
    case 1:
        return deliverRun<Size, BigEndian, Unsigned, Size>(src, frameBytes, frames, dst);
    case 2:
        return deliverRun<Size, BigEndian, Unsigned, 2 * Size>(src, frameBytes, frames, dst);
    case 4:
        return deliverRun<Size, BigEndian, Unsigned, 4 * Size>(src, frameBytes, frames, dst);
    default:
        return deliverRun<Size, BigEndian, Unsigned, 0>(src, frameBytes, frames, dst);
    }
}

// How the file stores its samples.
struct StoredLayout {
    int size; // bytes per sample: 1 or 2
    bool bigEndian;
    bool isUnsigned;
};

// One selected channel of `frames` buffered frames into its block. Built for AVX2 as well as for
// the baseline processor; the loader picks the version the machine can run.
HARU_CLONES void deliver(StoredLayout layout, const unsigned char* src, size_t frameBytes,
                         size_t frames, float* dst) {
    if (layout.size == 1)
        return layout.isUnsigned ? deliverChannel<1, false, true>(src, frameBytes, frames, dst)
                                 : deliverChannel<1, false, false>(src, frameBytes, frames, dst);
    if (layout.bigEndian)
        return layout.isUnsigned ? deliverChannel<2, true, true>(src, frameBytes, frames, dst)
                                 : deliverChannel<2, true, false>(src, frameBytes, frames, dst);
    return layout.isUnsigned ? deliverChannel<2, false, true>(src, frameBytes, frames, dst)
                             : deliverChannel<2, false, false>(src, frameBytes, frames, dst);
}

std::string frames(int64_t n) {
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

} // namespace

const char* sfStandardRead(SOUNDFILE* sf, unsigned long count, float* buf, long stride) {
    SoundFileState& st = *sf->state;
    if (!st.ready || st.created) return sfFail(sf, "The file is not open for reading.");
    if (sf->floatSamples) return sfFail(sf, "Files of 32-bit float samples cannot be read.");
    const size_t frameBytes = sfFrameBytes(sf);
    if (frameBytes == 0)
        return sfFail(sf, "The file's sample size or channel count cannot be read.");

    const int64_t remaining = std::max<int64_t>(0, int64_t{sf->nFrames} - st.frame);
    if (count > static_cast<uint64_t>(remaining))
        return sfFail(sf, "Cannot read " + frames(static_cast<int64_t>(count)) + " at frame " +
                              std::to_string(st.frame) + ": only " + frames(remaining) +
                              " remain in the file.");
    if (count == 0) return nullptr;

    st.selected.clear();
    for (uint32_t i = 0; i < sf->nChannels; ++i)
        if (sf->chanSelect == nullptr || sf->chanSelect[i]) st.selected.push_back(i);
    if (st.selected.size() > 1 && stride < 0)
        return sfFail(sf, "A negative stride cannot hold several channels.");

    const int size = static_cast<int>(frameBytes / sf->nChannels);
    const StoredLayout layout{size, sf->swapBytes != 0, sf->unsignedSamples != 0};
    sfEnsureBuffer(st, frameBytes);

    size_t done = 0;
    while (done < count) {
        if (st.end - st.begin < frameBytes) {
            // Keep a partial frame and refill behind it with one large read.
            std::memmove(st.buffer.get(), st.buffer.get() + st.begin, st.end - st.begin);
            st.end -= st.begin;
            st.begin = 0;
            while (st.end < frameBytes) {
                const ssize_t n = ::read(sf->fd, st.buffer.get() + st.end, st.capacity - st.end);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0)
                    return sfFail(sf, std::string("Cannot read the sound file: ") +
                                          std::strerror(errno));
                if (n == 0)
                    return sfFail(sf, "The sound file ends after frame " +
                                          std::to_string(st.frame) +
                                          ", before the frames its header promises.");
                st.end += static_cast<size_t>(n);
            }
        }
        const size_t n = std::min(count - done, (st.end - st.begin) / frameBytes);
        const unsigned char* src = st.buffer.get() + st.begin;
        for (size_t j = 0; j < st.selected.size(); ++j)
            deliver(layout, src + st.selected[j] * static_cast<size_t>(size), frameBytes, n,
                    buf + static_cast<long>(j) * stride + done);
        st.begin += n * frameBytes;
        st.frame += static_cast<int64_t>(n);
        done += n;
    }
    return nullptr;
}

const char* sfStandardSeekSample(SOUNDFILE* sf, int64_t frame) {
    SoundFileState& st = *sf->state;
    if (!st.ready || st.created) return sfFail(sf, "Only files open for reading can seek.");
    const size_t frameBytes = sfFrameBytes(sf);
    if (frameBytes == 0)
        return sfFail(sf, "The file's sample size or channel count cannot be read.");
    if (frame < 0 || frame > int64_t{sf->nFrames})
        return sfFail(sf, "Cannot seek to frame " + std::to_string(frame) + ": the file has " +
                              frames(sf->nFrames) + ".");
    const auto position =
        static_cast<off_t>(sf->dataOffset + static_cast<uint64_t>(frame) * frameBytes);
    if (::lseek(sf->fd, position, SEEK_SET) < 0)
        return sfFail(sf, std::string("Cannot seek in the sound file: ") + std::strerror(errno));
    st.begin = st.end = 0;
    st.frame = frame;
    return nullptr;
}
