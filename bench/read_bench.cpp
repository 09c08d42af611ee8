// Reading a whole file of 16-bit samples in blocks of 64 Ki frames: through the host library and
// the HaruII module, and through libsndfile reading the same sample bytes as raw big-endian PCM.
// Usage: bench_read [benchmark flags] DATA_DIR, where DATA_DIR holds one.dat and four.dat (BIR
// files of one and four channels) and one.raw and four.raw (their samples without the header).
#include "kavtone/kavtone.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned long kBlockFrames = 64 * 1024;
constexpr int kRawRate = 20000; // any rate: libsndfile needs one for raw data

void countFrames(benchmark::State& state, int64_t framesPerPass) {
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(framesPerPass), benchmark::Counter::kIsIterationInvariantRate);
}

// Every frame of the file through sfRead, delivering the selected channels (all when empty).
void readHaru(benchmark::State& state, const std::string& path,
              const std::vector<unsigned>& channels) {
    std::string error;
    int64_t frames = 0;
    std::vector<float> buffer;
    for (auto _ : state) {
        SOUNDFILE* sf = sfOpen(path, &error);
        if (sf == nullptr || !sfSelectChannels(sf, channels, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        buffer.resize(sfSelectedChannelCount(sf) * kBlockFrames);
        frames = sf->nFrames;
        for (int64_t done = 0; done < frames;) {
            const auto n = static_cast<unsigned long>(
                std::min<int64_t>(static_cast<int64_t>(kBlockFrames), frames - done));
            if (!sfRead(sf, n, buffer.data(), kBlockFrames, &error)) {
                state.SkipWithError(error.c_str());
                sfDiscard(sf);
                return;
            }
            done += static_cast<int64_t>(n);
        }
        benchmark::DoNotOptimize(buffer.data());
        sfClose(sf, nullptr);
    }
    countFrames(state, frames);
}

// Every frame of the raw file through sf_readf_float, all channels interleaved, not normalised.
void readSndfile(benchmark::State& state, const std::string& path, int channels) {
    int64_t frames = 0;
    std::vector<float> buffer(static_cast<size_t>(channels) * kBlockFrames);
    for (auto _ : state) {
        SF_INFO info{};
        info.samplerate = kRawRate;
        info.channels = channels;
        info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG;
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr) {
            state.SkipWithError(sf_strerror(nullptr));
            return;
        }
        sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
        frames = 0;
        while (const sf_count_t n = sf_readf_float(file, buffer.data(), kBlockFrames))
            frames += n;
        benchmark::DoNotOptimize(buffer.data());
        sf_close(file);
    }
    countFrames(state, frames);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_read [benchmark flags] DATA_DIR\n");
        return 2;
    }
    std::string error;
    if (!sfLoadModule(HARU_MODULE_PATH, &error)) {
        std::fprintf(stderr, "bench_read: %s\n", error.c_str());
        return 1;
    }
    const std::string dir = argv[1];
    benchmark::RegisterBenchmark("read/haru/1ch", readHaru, dir + "/one.dat",
                                 std::vector<unsigned>{});
    benchmark::RegisterBenchmark("read/sndfile/1ch", readSndfile, dir + "/one.raw", 1);
    benchmark::RegisterBenchmark("read/haru/2of4ch", readHaru, dir + "/four.dat",
                                 std::vector<unsigned>{1, 3});
    benchmark::RegisterBenchmark("read/sndfile/4ch", readSndfile, dir + "/four.raw", 4);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
