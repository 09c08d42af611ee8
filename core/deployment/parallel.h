// Work over many items on several threads: items are handed out in chunks, so that threads
// rarely meet over the counter.
#pragma once

#include <cstddef>
#include <functional>

namespace haru {

// Calls work(begin, end) for consecutive chunks of at most `chunk` items covering [0, count), on
// up to `jobs` threads (the calling thread among them; 0 means one per core). Returns when all
// are done.
void forEachChunk(size_t count, size_t chunk, unsigned jobs,
                  const std::function<void(size_t begin, size_t end)>& work);

} // namespace haru
