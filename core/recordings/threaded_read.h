// Large reads of a recording into an array shared among threads. Filling an array from a file in
// the page cache is bound by the copying out of the cache, the conversion of the samples and the
// faults of the array's fresh pages, all of which several cores share out: each thread reads its
// own stretch of the frames through its own opening of the file.
#pragma once

#include "recordings/recording.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace haru {

// Threads one read is shared among by default: memory bandwidth is taken up by then.
inline constexpr unsigned kDefaultReadThreads = 4;
// Bytes of output each thread fills at least, so that small reads stay on one thread.
inline constexpr uint64_t kReadBytesPerThread = 8 << 20;

// How many stretches a fill of `frames` frames of `frameBytes` bytes each is shared in: each of at
// least kReadBytesPerThread bytes, at most `threads` (0: the default) of them, at least one.
size_t threadShares(uint64_t frames, uint64_t frameBytes, unsigned threads);
// Frame `first` + the start of share `share` of `shares` of [first, first + frames).
inline uint64_t shareStart(uint64_t first, uint64_t frames, size_t share, size_t shares) {
    return first + frames * share / shares;
}
// Runs work(0) ... work(shares - 1) side by side, work(0) on the calling thread.
void runShares(size_t shares, const std::function<void(size_t share)>& work);

// Reads `frames` frames of the channels (zero-based, in any order, repeats allowed; empty for
// all) from the recording's current position into `out`, as selectColumns and readFrames do, and
// leaves it after them. A large read is shared with other openings of its file on up to
// `threads` - 1 other threads (0: the default), each opening checked to be the same file with
// the same header; where none can be had, the recording reads alone.
bool readFramesThreaded(Recording& recording, uint64_t frames,
                        const std::vector<unsigned>& channels, SampleType type, void* out,
                        unsigned threads, std::string* error);

} // namespace haru
