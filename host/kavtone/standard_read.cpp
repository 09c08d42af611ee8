// The standard read and seek: frames come from the record's descriptor through a large buffer
// and are delivered "as stored" into one block per selected channel.
#include "delivery.h"
#include "state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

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
    const kavtone::StoredLayout layout{size, sf->swapBytes != 0, sf->unsignedSamples != 0};
    sfEnsureBuffer(st, frameBytes);

    size_t done = 0;
    while (done < count) {
        if (st.end - st.begin < frameBytes) {
            // Keep a partial frame and refill behind it with one large read, which lands at the
            // same place within a cache line as its bytes lie in the file: the kernel's copy
            // runs at full speed then (on some processors it runs several times slower when the
            // destination lies a few bytes past the source's place within a line).
            const size_t partial = st.end - st.begin;
            const off_t position =
                st.source.readAt ? static_cast<off_t>(st.sourceAt) : ::lseek(sf->fd, 0, SEEK_CUR);
            const size_t lead = position < 0 ? 0
                                             : (static_cast<size_t>(position) - partial -
                                                reinterpret_cast<uintptr_t>(st.buffer.get())) %
                                                   kCacheLineBytes;
            std::memmove(st.buffer.get() + lead, st.buffer.get() + st.begin, partial);
            st.begin = lead;
            st.end = lead + partial;
            while (st.end - st.begin < frameBytes) {
                // A descriptor is read in large pieces; a source (a remote object, perhaps) is
                // asked for the bytes wanted alone.
                size_t room = st.capacity - st.end;
                if (st.source.readAt)
                    room = std::min(room, (count - done) * frameBytes - (st.end - st.begin));
                std::string error;
                const long n = sfReadSome(sf, st.buffer.get() + st.end, room, &error);
                if (n < 0) return sfFail(sf, "Cannot read the sound file: " + error);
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
            kavtone::deliverSamples(layout, src + st.selected[j] * static_cast<size_t>(size),
                                    frameBytes, n, buf + static_cast<long>(j) * stride + done);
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
    const uint64_t position = sf->dataOffset + static_cast<uint64_t>(frame) * frameBytes;
    if (std::string error; !sfSeekBytes(sf, position, &error))
        return sfFail(sf, "Cannot seek in the sound file: " + error);
    st.begin = st.end = 0;
    st.frame = frame;
    return nullptr;
}
