// The standard write and closing check: every channel's block is rounded, clamped to the stored
// range and interleaved into a large buffer that goes out in few system calls. The first failed
// write sticks to the record and is reported by every later write and by the closing check.
#include "state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Rounds to the nearest integer (halves up) after clamping to [lo, hi]; NaN gives lo.
inline unsigned clampRound(float v, float lo, float hi) {
    // NaN fails this comparison and so becomes lo; written as v < lo ? lo : v, the line would let
    // NaN through to the integer conversion, which is undefined for it.
    v = v >= lo ? v : lo;
    v = v <= hi ? v : hi;
    // The result counts from lo, so it is never negative and truncation after adding 0.5 rounds
    // halves up: with lo = -32768, -2.5 gives 32766, which the caller's bias of 32768 turns into
    // -2.
    return static_cast<unsigned>(static_cast<int>(v - lo + 0.5f));
}

// Writes one channel, a sample every frameBytes from dst on, and leaves the bytes of the other
// channels in between alone.
template <int Size, bool BigEndian, bool Unsigned>
void storeChannel(const float* src, size_t frames, unsigned char* dst, size_t frameBytes) {
    if constexpr (Size == 1) {
        // A 1-byte sample holds a value / 256, so that reading gives the value back.
        constexpr float lo = Unsigned ? 0.0f : -128.0f, hi = Unsigned ? 255.0f : 127.0f;
        // Subtracting the bias wraps below zero and the cast keeps the low byte, which is the
        // two's complement form: -256 scales to -1, counts as 127 from lo and is stored as 0xff.
        constexpr unsigned bias = Unsigned ? 0 : 128;
        for (size_t i = 0; i < frames; ++i)
            dst[i * frameBytes] =
                static_cast<unsigned char>(clampRound(src[i] * (1.0f / 256), lo, hi) - bias);
    } else {
        constexpr float lo = Unsigned ? 0.0f : -32768.0f, hi = Unsigned ? 65535.0f : 32767.0f;
        constexpr unsigned bias = Unsigned ? 0 : 32768;
        for (size_t i = 0; i < frames; ++i) {
            const unsigned v = (clampRound(src[i], lo, hi) - bias) & 0xffff;
            unsigned char* p = dst + i * frameBytes;
            p[BigEndian ? 0 : 1] = static_cast<unsigned char>(v >> 8);
            p[BigEndian ? 1 : 0] = static_cast<unsigned char>(v);
        }
    }
}

using StoreFn = void (*)(const float*, size_t, unsigned char*, size_t);

StoreFn storeFor(int size, bool bigEndian, bool isUnsigned) {
    if (size == 1) return isUnsigned ? storeChannel<1, false, true> : storeChannel<1, false, false>;
    if (bigEndian) return isUnsigned ? storeChannel<2, true, true> : storeChannel<2, true, false>;
    return isUnsigned ? storeChannel<2, false, true> : storeChannel<2, false, false>;
}

} // namespace

bool sfFlush(SOUNDFILE* sf) {
    SoundFileState& st = *sf->state;
    if (!st.writeError.empty()) return false;
    if (st.end == 0) return true;
    if (!sfWriteFully(sf->fd, st.buffer.get(), st.end)) {
        // errno is copied first because building the text may change it.
        const int err = errno;
        st.writeError = "Cannot write sound data to the file (" +
                        std::string(err ? std::strerror(err) : "the disk accepted no more") +
                        "); the file is incomplete.";
        return false;
    }
    st.end = 0;
    return true;
}

const char* sfStandardWrite(SOUNDFILE* sf, long count, float* buf, long stride) {
    SoundFileState& st = *sf->state;
    if (!st.created) return sfFail(sf, "The file is not open for writing.");
    if (!st.writeError.empty()) return st.writeError.c_str();
    if (count < 0) return sfFail(sf, "Cannot write a negative number of frames.");
    if (sf->floatSamples) return sfFail(sf, "Files of 32-bit float samples cannot be written.");
    const size_t frameBytes = sfFrameBytes(sf);
    if (frameBytes == 0)
        return sfFail(sf, "The file's sample size or channel count cannot be written.");
    if (sf->nChannels > 1 && stride < 0)
        return sfFail(sf, "A negative stride cannot hold several channels.");

    const int size = static_cast<int>(frameBytes / sf->nChannels);
    const StoreFn store = storeFor(size, sf->swapBytes != 0, sf->unsignedSamples != 0);
    sfEnsureBuffer(st, frameBytes);

    size_t done = 0;
    const auto total = static_cast<size_t>(count);
    while (done < total) {
        // Flushes only when not one more whole frame fits, so a frame is never split between
        // flushes: with 10 bytes left and 6-byte frames, one goes in and the next pass flushes.
        // The room sfEnsureBuffer makes for a frame keeps n at 1 or more.
        if (st.capacity - st.end < frameBytes && !sfFlush(sf)) return st.writeError.c_str();
        const size_t n = std::min(total - done, (st.capacity - st.end) / frameBytes);
        unsigned char* dst = st.buffer.get() + st.end;
        // Channel c starts at buf + c * stride with its frames side by side: with a stride of
        // 1000, frame 5 of channel 1 is buf[1005].
        for (uint32_t c = 0; c < sf->nChannels; ++c)
            store(buf + static_cast<long>(c) * stride + done, n,
                  dst + c * static_cast<size_t>(size), frameBytes);
        st.end += n * frameBytes;
        st.frame += static_cast<int64_t>(n);
        done += n;
    }
    // The record's 32-bit count stops at its maximum while st.frame goes on counting.
    sf->nFrames = static_cast<uint32_t>(std::min<int64_t>(st.frame, UINT32_MAX));
    return nullptr;
}

const char* sfStandardClosingCheck(SOUNDFILE* sf) {
    SoundFileState& st = *sf->state;
    // In a record opened for reading, the buffer holds bytes read from the file, which a flush
    // would write back.
    if (!st.created) return nullptr;
    if (!sfFlush(sf)) return st.writeError.c_str();
    return nullptr;
}
