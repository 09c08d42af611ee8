// The read operation's re-centring pass against a plain loop and against copying the same bytes,
// at sizes that live in L1, in L2 and in main memory.
#include "layout.h"
#include "recentre.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

// Page-aligned floats holding stored-looking values. Both the pass and the copy work on such
// buffers: glibc's memcpy runs several times slower on some machines when the two buffers share
// no alignment, which would make the bound look lower than the memory allows.
struct Samples {
    explicit Samples(size_t n)
        : data(static_cast<float*>(
              std::aligned_alloc(kPage, (n * sizeof(float) + kPage - 1) / kPage * kPage))) {
        for (size_t i = 0; i < n; ++i)
            data[i] = static_cast<float>(i % 65536);
    }
    ~Samples() { std::free(data); }
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;
    static constexpr size_t kPage = 4096;
    float* data;
};

void finish(benchmark::State& state, size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * sizeof(float)));
}

void BM_Recentre(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    Samples v(n);
    for (auto _ : state) {
        haru::recentre(v.data, n);
        benchmark::DoNotOptimize(v.data);
        benchmark::ClobberMemory();
    }
    finish(state, n);
}

void BM_PlainLoop(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    Samples v(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i)
            v.data[i] -= haru::kSampleOffset;
        benchmark::DoNotOptimize(v.data);
        benchmark::ClobberMemory();
    }
    finish(state, n);
}

void BM_Copy(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    Samples src(n), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data, src.data, n * sizeof(float));
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    finish(state, n);
}

// 4 KiB, 256 KiB and 64 MiB of floats.
constexpr int64_t kSizes[] = {1 << 10, 1 << 16, 1 << 24};

void sizes(benchmark::internal::Benchmark* b) {
    for (const int64_t n : kSizes)
        b->Arg(n);
}

} // namespace

BENCHMARK(BM_Recentre)->Apply(sizes);
BENCHMARK(BM_PlainLoop)->Apply(sizes);
BENCHMARK(BM_Copy)->Apply(sizes);
