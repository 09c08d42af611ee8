// Writes a BIR file of 16-bit samples for the benchmarks: on every channel a sweep with a little
// noise, repeating every 2^20 frames, so that spectrograms have something to show and no two
// channels are alike.
// Usage: bench_make_data PATH CHANNELS FRAMES RATE
#include "haru.h"
#include "kavtone/kavtone.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr long kPeriodFrames = 1 << 20;
constexpr double kStartTime = 1700000000.0;

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_make_data PATH CHANNELS FRAMES RATE\n");
        return 2;
    }
    const std::string path = argv[1];
    const long channels = std::atol(argv[2]);
    const long long frames = std::atoll(argv[3]);
    const double rate = std::atof(argv[4]);
    registerSoundFileType(&haruType);
    std::string error;
    SOUNDFILE* sf =
        sfCreate(path, &haruType, kStartTime, rate, static_cast<unsigned>(channels), &error);
    if (sf == nullptr) {
        std::fprintf(stderr, "bench_make_data: %s\n", error.c_str());
        return 1;
    }
    // One period of every channel, in the channel-block layout sfWrite takes, written over and
    // over.
    std::vector<float> period(static_cast<size_t>(channels * kPeriodFrames));
    double phase = 0;
    unsigned noise = 12345;
    for (long i = 0; i < kPeriodFrames; ++i) {
        // The sweep's frequency rises from 0 to half the rate over the period.
        phase += M_PI * static_cast<double>(i) / kPeriodFrames;
        for (long c = 0; c < channels; ++c) {
            noise = noise * 1103515245u + 12345u;
            period[static_cast<size_t>(c * kPeriodFrames + i)] = static_cast<float>(
                std::round(20000.0 * std::sin(phase * static_cast<double>(c + 1)) +
                           static_cast<double>((noise >> 16) % 2001) - 1000.0));
        }
    }
    for (long long done = 0; done < frames;) {
        const long offset = static_cast<long>(done % kPeriodFrames);
        const long n =
            static_cast<long>(std::min<long long>(kPeriodFrames - offset, frames - done));
        if (!sfWrite(sf, n, period.data() + offset, kPeriodFrames, &error)) {
            std::fprintf(stderr, "bench_make_data: %s\n", error.c_str());
            sfDiscard(sf);
            return 1;
        }
        done += n;
    }
    if (!sfClose(sf, &error)) {
        std::fprintf(stderr, "bench_make_data: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
