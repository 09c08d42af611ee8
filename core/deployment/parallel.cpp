// Chunks of work claimed from one counter by a pool of threads.
#include "deployment/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace haru {

// Threads, the caller among them, claim chunk numbers from a shared counter until none are left.
// The pool is declared after the counter and the worker, so its threads are joined before either
// is destroyed.
void forEachChunk(size_t count, size_t chunk, unsigned jobs,
                  const std::function<void(size_t, size_t)>& work) {
    if (count == 0) return;
    chunk = std::max<size_t>(chunk, 1);
    if (jobs == 0) jobs = std::max(1U, std::thread::hardware_concurrency());
    // Rounded up: 10 items in chunks of 4 make 3, the last being [8, 10).
    const size_t chunks = (count + chunk - 1) / chunk;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
            work(i * chunk, std::min(count, (i + 1) * chunk));
    };
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < std::min<size_t>(jobs, chunks); ++t)
        pool.emplace_back(worker);
    worker();
}

} // namespace haru
