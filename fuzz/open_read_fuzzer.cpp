// Opening and reading arbitrary bytes as a whole file: the input becomes a memory file opened
// through the host as "f.dat"; every frame is read in chunks under a few channel selections, a
// few seeks are checked against what the full pass delivered, and the file is closed.
#include "harness.h"
#include "layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Bounds the floats one read asks for, whatever the channel count.
constexpr size_t kMaxValuesPerRead = size_t{1} << 16;

int memoryFile(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("f.dat", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "memfd_create");
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0, "write to the memory file");
        done += static_cast<size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Reads every frame under the current selection; returns the values channel block by channel
// block, frame after frame.
std::vector<float> readAll(SOUNDFILE* sf, unsigned selected) {
    const size_t chunk =
        std::clamp<size_t>(kMaxValuesPerRead / selected, 1, std::max<uint32_t>(sf->nFrames, 1));
    std::vector<float> all, buf(chunk * selected);
    std::string error;
    for (uint32_t at = 0; at < sf->nFrames;) {
        const size_t n = std::min<size_t>(chunk, sf->nFrames - at);
        FUZZ_CHECK(sfRead(sf, n, buf.data(), static_cast<long>(n), &error), "read at %u: %s", at,
                   error.c_str());
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < selected; ++c) {
                const float v = buf[c * n + i];
                FUZZ_CHECK(v >= -32768 && v <= 32767 && v == std::floor(v), "value %f", v);
                all.push_back(v);
            }
        at += static_cast<uint32_t>(n);
    }
    FUZZ_CHECK(!sfRead(sf, 1, buf.data(), 1, &error), "read past the end succeeded");
    FUZZ_CHECK(sfTell(sf) == sf->nFrames, "position %lld after the last frame",
               static_cast<long long>(sfTell(sf)));
    return all;
}

void checkSeeks(SOUNDFILE* sf, const std::vector<float>& all) {
    const uint32_t frames = sf->nFrames, channels = sf->nChannels;
    std::string error;
    std::vector<float> one(channels);
    for (uint32_t frame : {uint32_t{0}, frames / 2, frames ? frames - 1 : 0}) {
        if (frame >= frames) continue;
        FUZZ_CHECK(sfSeek(sf, frame, &error), "seek to %u: %s", frame, error.c_str());
        FUZZ_CHECK(sfRead(sf, 1, one.data(), 1, &error), "read at %u: %s", frame, error.c_str());
        for (uint32_t c = 0; c < channels; ++c)
            FUZZ_CHECK(one[c] == all[size_t{frame} * channels + c], "frame %u channel %u", frame,
                       c);
    }
    FUZZ_CHECK(sfSeek(sf, frames, &error), "seek to the end: %s", error.c_str());
    FUZZ_CHECK(!sfRead(sf, 1, one.data(), 1, &error), "read at the end succeeded");
    FUZZ_CHECK(!sfSeek(sf, int64_t{frames} + 1, &error), "seek past the end succeeded");
    FUZZ_CHECK(!sfSeek(sf, -1, &error), "seek before the start succeeded");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::haru();
    std::string error;
    SOUNDFILE* sf = sfOpenDescriptor(memoryFile(data, size), "f.dat", &error);
    if (sf == nullptr) {
        FUZZ_CHECK(!error.empty(), "failure without a text");
        return 0;
    }
    const uint64_t frameBytes = uint64_t{sf->nChannels} * static_cast<uint64_t>(sf->sampleSize);
    FUZZ_CHECK(size >= haru::kHeaderSize && frameBytes > 0, "opened %zu bytes", size);
    FUZZ_CHECK(sf->nFrames == (size - haru::kHeaderSize) / frameBytes,
               "%u frames of %llu bytes in %zu bytes", sf->nFrames,
               static_cast<unsigned long long>(frameBytes), size);

    const std::vector<float> all = readAll(sf, sf->nChannels);
    checkSeeks(sf, all);

    // Single channels and a reversed pair, each from the first frame.
    const uint32_t last = sf->nChannels - 1;
    const std::vector<std::vector<unsigned>> selections = {{0}, {last}, {last, 0}};
    for (const std::vector<unsigned>& selection : selections) {
        FUZZ_CHECK(sfSelectChannels(sf, selection, &error), "select: %s", error.c_str());
        FUZZ_CHECK(sfSeek(sf, 0, &error), "seek to 0: %s", error.c_str());
        const unsigned selected = sfSelectedChannelCount(sf);
        const std::vector<float> part = readAll(sf, selected);
        // Selected channels arrive in channel order.
        const std::vector<unsigned> channels =
            selected == 1 ? std::vector<unsigned>{selection[0]} : std::vector<unsigned>{0, last};
        for (size_t i = 0; i < part.size(); ++i)
            FUZZ_CHECK(part[i] == all[(i / selected) * sf->nChannels + channels[i % selected]],
                       "selected value %zu", i);
    }
    FUZZ_CHECK(!sfSelectChannels(sf, {sf->nChannels}, &error), "selected a missing channel");
    FUZZ_CHECK(sfClose(sf, &error), "close: %s", error.c_str());
    return 0;
}
