// The LTSA store and its floor: tiles of windows of a year-long deployment drawn from a filled
// store, and FFTW alone doing the transforms that haru ltsa and haru levels make (the same size,
// the same plan, one thread).
//
//   bench_ltsa [benchmark options]     FFTW's floor, and tiles when HARU_BENCH_STORE names a
//                                      directory: a store of HARU_BENCH_DAYS days (default 365)
//                                      of a 2 kHz channel at the default settings (5 s, 1 Hz),
//                                      filled once with averages of noise and kept there.
#include "analysis/fft_plans.h"
#include "analysis/ltsa/averages.h"
#include "analysis/ltsa/blocks.h"
#include "pictures/level_tile.h"
#include "pictures/ltsa.h"
#include "store/ltsa_store.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// kFirstDay is 12097 whole days of 86400 s, so adding whole multiples of kDay keeps every later
// start on a day boundary.
constexpr double kRate = 2000, kDay = 86400, kFirstDay = 1045180800;
constexpr int kTileWidth = 1200, kTileHeight = 400;

// Cycles through 64 different frames of noise made before the timed loop. The copy into the input
// buffer is timed along with the transform. The fixed seed gives every run the same samples.
void BM_FftwFloor(benchmark::State& state) {
    const auto n = int(state.range(0));
    const haru::RealFft& fft = haru::RealFft::ofSize(n);
    const std::size_t frames = std::size_t(n) * 64;
    std::vector<float> samples(frames);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-3000, 3000);
    for (float& s : samples)
        s = noise(random);
    haru::FftwFloats in = haru::allocateFftwFloats(std::size_t(n));
    // Two floats per bin, for the real and the imaginary part.
    haru::FftwFloats out = haru::allocateFftwFloats(2 * std::size_t(fft.bins()));
    std::size_t at = 0;
    for (auto _ : state) {
        std::memcpy(in.get(), samples.data() + at, sizeof(float) * std::size_t(n));
        fft.execute(in.get(), out.get());
        benchmark::DoNotOptimize(out.get());
        // The offset stays a multiple of n, so the copy never runs past the end: with n = 2000,
        // frames is 128000, and after the frame at 126000 it wraps to 0.
        at = (at + std::size_t(n)) % frames;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
// 2000 samples is one second at kRate, which gives bins 1 Hz apart.
BENCHMARK(BM_FftwFloor)->Name("fftw_floor")->Arg(2000);

// The year's runs: one member file a day, never read (the store holds their averages).
std::vector<haru::ChannelRun> yearRuns(int days) {
    // Each day holds 86400 · 2000 = 172800000 frames, and member d starts at d times that, so the
    // members follow one another without a gap. The numbers built from d make each member differ
    // from the others in more than its name.
    haru::ChannelRun run;
    run.startTime = kFirstDay;
    run.sampleRate = kRate;
    for (int d = 0; d < days; ++d) {
        const std::string name = "/bench/year/DEPLOY." + std::to_string(1000 + d);
        run.members.push_back({name,
                               name,
                               {1, uint64_t(100 + d), 345600256, 1000000000LL * d},
                               uint64_t(d) * uint64_t(kDay * kRate),
                               uint64_t(kDay * kRate)});
    }
    run.frames = uint64_t(days) * uint64_t(kDay * kRate);
    // Fails on every call, so a path that asks for samples ends in an error instead of being
    // timed.
    run.read = [](uint64_t, float*, std::size_t, std::string* error) {
        *error = "The bench's recordings have no samples.";
        return false;
    };
    return {run};
}

// Fills the store with averages of noise: chi-square densities of five transforms' mean under a
// spectrum falling with frequency, as the averages of a quiet ocean look to the store.
bool fillYear(haru::LtsaStore& store, const std::vector<haru::ChannelRun>& runs,
              std::string* error) {
    const haru::ChannelRun& run = runs.front();
    haru::LtsaGeometry geometry;
    if (!haru::ltsaGeometry({}, kRate, &geometry, error)) return false;
    // The workers share two atomics: next hands each member index to exactly one of them, and
    // failed makes the others stop at their next check. Everything else a worker changes while
    // adding averages is its own.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        std::mt19937 random(unsigned(next.load()) * 7919u + 1u);
        // Shape 5 and scale 1/5 give a mean of 1 and a variance of 1/5, so the draws scatter
        // around the spectrum without shifting its level.
        std::gamma_distribution<float> chi(5.0f, 1.0f / 5.0f);
        std::vector<float> power(std::size_t(geometry.bins()));
        // Claiming and testing happen in one step. Each worker leaves on its first index past the
        // end, so next finishes above the number of members.
        for (std::size_t m; (m = next++) < run.members.size() && !failed;) {
            // The span is half open, and its length is the number of averages the writer is told
            // to expect, so the loop below adds exactly one average for each index.
            const haru::MemberSpan span = haru::memberSpan(geometry, run, m);
            const auto key = haru::ltsaEntryKey({}, geometry, run, span);
            haru::LtsaEntryWriter writer(store, key, geometry, span.endAverage - span.firstAverage);
            std::string text;
            for (uint64_t a = span.firstAverage; a < span.endAverage && !failed; ++a) {
                // The spectrum is flat at low bins and then falls: a mean of 1e-7 at bin 0, half
                // of that at bin 50 and 1/21 of it at bin 1000.
                for (std::size_t k = 0; k < power.size(); ++k)
                    power[k] = 1e-7f / (1.0f + float(k) / 50.0f) * chi(random);
                // averageStart counts in samples, so dividing by the rate gives seconds to add to
                // the run's start.
                const double start = run.startTime + double(geometry.averageStart(a)) / kRate;
                if (!writer.add({start, 5.0f, kRate, geometry.fft, power}, &text)) failed = true;
            }
            // An entry is finished only after all its averages went in; after a failure it is left
            // unfinished.
            if (!failed && !writer.finish(&text)) failed = true;
            if (failed) *error = text;
        }
    };
    std::vector<std::jthread> pool;
    // Starts one thread fewer than the hardware offers, because the calling thread works too: 8
    // gives 7 threads and the caller. hardware_concurrency may return 0, and then the caller works
    // alone.
    for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        pool.emplace_back(work);
    work();
    // Destroying the jthreads joins them. This has to come before failed is read, and before the
    // locals that work captures by reference go away.
    pool.clear();
    return !failed;
}

// What the tile benchmarks share: the runs, the open store and the number of days it covers.
struct Year {
    std::vector<haru::ChannelRun> runs;
    std::unique_ptr<haru::LtsaStore> store;
    int days = 0;
};
// Stays null unless main has a store to offer. BM_Tile dereferences it unchecked, which holds
// because tiles are registered only after it is set.
Year* year = nullptr;

// Times the whole path from store to picture: choosing and reading the columns, then painting
// them. The window is given in days from kFirstDay, so 182.5 and 1 mean the day that starts at the
// middle of a 365-day year.
void BM_Tile(benchmark::State& state, double fromDay, double days) {
    haru::LtsaPictureSettings settings;
    settings.from = kFirstDay + fromDay * kDay;
    settings.to = *settings.from + days * kDay;
    settings.look.width = kTileWidth;
    settings.look.height = kTileHeight;
    haru::LevelTile tile;
    haru::LtsaSummary summary;
    for (auto _ : state) {
        std::string error;
        std::optional<haru::LtsaColumns> columns;
        if (!haru::ltsaColumns(settings, year->runs, year->store.get(), 0,
                               haru::MissingAverages::Skip, &columns, &error, nullptr, &summary) ||
            !haru::paintLevelTile(settings.look, columns->levels(), summary.range, &tile, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Averages still pending mean that the picture has holes, and its time would be that of
        // less work, so the benchmark stops with an error.
        if (summary.pending != 0) {
            state.SkipWithError("the store lacks averages");
            return;
        }
    }
    // Taken from the last iteration; the settings are the same in each.
    state.counters["level"] = summary.level;
    state.counters["averages"] = double(summary.averages);
}

// Needs year to be set, and must run before the benchmarks do.
void registerTiles() {
    const double days = year->days;
    // Windows just narrower than the next level's: every column then reads the most records.
    const auto worst = [](int level) {
        // An average lasts 5 s, so the product is a window in seconds at which each column spans
        // kLtsaBlocksPerColumn blocks of the next level. The factor 0.999 keeps just below that,
        // and kDay turns it into days.
        return kTileWidth * double(haru::ltsaBlockSize(level + 1)) * 5 *
               haru::kLtsaBlocksPerColumn * 0.999 / kDay;
    };
    struct Window {
        std::string name;
        double from, days;
    };
    std::vector<Window> windows = {{"year", 0, days},
                                   {"a day", days / 2, 1},
                                   {"an hour", days / 3, 1 / 24.0},
                                   {"ten minutes", days / 4, 1 / 144.0}};
    // Stops one level early because worst looks at level + 1. Windows as long as the store or
    // longer are left out, and the rest are centred in it.
    for (int level = 0; level < haru::kLtsaLevels - 1; ++level)
        if (worst(level) < days)
            windows.push_back({"most records at level " + std::to_string(level),
                               (days - worst(level)) / 2, worst(level)});
    // Real time counts waiting for the disk and work on other threads, which the main thread's CPU
    // time would miss.
    for (const Window& w : windows)
        benchmark::RegisterBenchmark(("tile/" + w.name).c_str(), BM_Tile, w.from, w.days)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (const char* directory = std::getenv("HARU_BENCH_STORE")) {
        // Static, so that the pointer in year stays valid while the benchmarks run.
        static Year y;
        y.days = std::getenv("HARU_BENCH_DAYS") ? std::atoi(std::getenv("HARU_BENCH_DAYS")) : 365;
        y.runs = yearRuns(y.days);
        std::string error;
        y.store = haru::LtsaStore::open(directory, &error);
        // The marker carries the number of days, so asking for another length fills again. It is
        // written only after a fill succeeded, so an interrupted fill is repeated on the next run.
        const std::string filled = std::string(directory) + "/filled-" + std::to_string(y.days);
        if (!y.store || (!std::filesystem::exists(filled) && !fillYear(*y.store, y.runs, &error))) {
            std::fprintf(stderr, "bench_ltsa: %s\n", error.c_str());
            return 1;
        }
        // The temporary stream creates the empty marker and closes it at once; only its existence
        // matters.
        std::ofstream{filled};
        year = &y;
        registerTiles();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
