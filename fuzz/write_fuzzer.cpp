// Writing arbitrary start times, rates, channel counts and samples through the host, then
// reading the file back. Input: start time and rate as raw doubles, a channel byte (values from
// 250 up take the count from the next three bytes), a sample-mode byte, then the samples: 16-bit
// integers (mode 0), the same times 3 so that many clip (mode 1), or raw floats (mode 2).
#include "harness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxValues = size_t{1} << 15;
constexpr double kLastStartTime = 2147483647.99; // the last hundredth a 32-bit time can carry

struct Input {
    const uint8_t* data;
    size_t size;
    template <typename T> T take() {
        T v{};
        const size_t n = std::min(sizeof v, size);
        std::memcpy(&v, data, n);
        data += n, size -= n;
        return v;
    }
};

bool clearlyWritable(double start, double rate, unsigned channels) {
    return start >= 0 && start <= kLastStartTime && rate >= 1 && rate <= 65534.9 && channels >= 1 &&
           channels <= 65535;
}

bool clearlyUnwritable(double start, double rate, unsigned channels) {
    return !std::isfinite(start) || !std::isfinite(rate) || start < -0.01 || start > 2147483648.0 ||
           rate < 0.49 || rate > 65535.5 || channels == 0 || channels > 65535;
}

// What reading gives back for a written value: rounded, clamped to 16 bits; NaN gives the lowest.
void checkValue(float written, float read, size_t i) {
    if (std::isnan(written)) {
        FUZZ_CHECK(read == -32768, "NaN %zu read back as %f", i, read);
        return;
    }
    const float expected = std::clamp(written, -32768.0f, 32767.0f);
    const float tolerance = expected == std::floor(expected) ? 0.0f : 1.0f;
    FUZZ_CHECK(std::fabs(read - expected) <= tolerance, "value %zu: wrote %.9g, read %.9g", i,
               written, read);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const double start = in.take<double>();
    const double rate = in.take<double>();
    const uint8_t channelByte = in.take<uint8_t>();
    unsigned channels = channelByte % 9;
    if (channelByte >= 250) {
        const uint8_t b[3] = {in.take<uint8_t>(), in.take<uint8_t>(), in.take<uint8_t>()};
        channels = unsigned{b[0]} << 16 | unsigned{b[1]} << 8 | b[2];
    }
    const uint8_t mode = in.take<uint8_t>() % 3;

    std::vector<float> values;
    while (in.size > 0 && values.size() < kMaxValues) {
        if (mode == 2)
            values.push_back(in.take<float>());
        else
            values.push_back(static_cast<float>(in.take<int16_t>()) * (mode == 1 ? 3.0f : 1.0f));
    }
    const size_t frames = channels ? std::min(values.size() / channels, kMaxValues / channels) : 0;

    fuzz::haru();
    const std::string path = fuzz::scratchDir() + "/w.dat";
    std::string error;
    SOUNDFILE* sf = sfCreate(path, &haruType, start, rate, channels, &error);
    if (sf == nullptr) {
        FUZZ_CHECK(error == STR_OUT_OF_RANGE, "create failed: %s", error.c_str());
        FUZZ_CHECK(!clearlyWritable(start, rate, channels),
                   "refused start %.17g, rate %.17g, %u channels", start, rate, channels);
        FUZZ_CHECK(::access(path.c_str(), F_OK) != 0, "a refused file was left behind");
        return 0;
    }
    FUZZ_CHECK(!clearlyUnwritable(start, rate, channels),
               "accepted start %.17g, rate %.17g, %u channels", start, rate, channels);

    // Channel blocks of `frames` values each.
    std::vector<float> blocks(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            blocks[c * frames + f] = values[f * channels + c];
    const std::vector<float> written = blocks;
    FUZZ_CHECK(
        sfWrite(sf, static_cast<long>(frames), blocks.data(), static_cast<long>(frames), &error),
        "write: %s", error.c_str());
    FUZZ_CHECK(blocks.empty() ||
                   std::memcmp(blocks.data(), written.data(), blocks.size() * sizeof(float)) == 0,
               "the write changed the caller's buffer");
    FUZZ_CHECK(sfClose(sf, &error), "close: %s", error.c_str());

    sf = sfOpen(path, &error);
    FUZZ_CHECK(sf != nullptr, "reopen: %s", error.c_str());
    FUZZ_CHECK(sf->nChannels == channels && sf->nFrames == frames, "%u channels, %u frames",
               sf->nChannels, sf->nFrames);
    FUZZ_CHECK(std::fabs(sf->startTime - start) <= 0.005 + 1e-6, "start %.17g read back as %.17g",
               start, sf->startTime);
    FUZZ_CHECK(std::fabs(sf->sampleRate - rate) <= 0.5, "rate %.17g read back as %.17g", rate,
               sf->sampleRate);
    std::vector<float> back(frames * channels);
    if (frames > 0)
        FUZZ_CHECK(sfRead(sf, frames, back.data(), static_cast<long>(frames), &error), "read: %s",
                   error.c_str());
    for (size_t i = 0; i < back.size(); ++i)
        checkValue(written[i], back[i], i);
    FUZZ_CHECK(sfClose(sf, &error), "close after reading: %s", error.c_str());
    ::unlink(path.c_str());
    return 0;
}
