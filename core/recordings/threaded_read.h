// Large reads of a recording into an array shared among threads. Filling an array from a file in
// the page cache is bound by the copying out of the cache, the conversion of the samples and the
// faults of the array's fresh pages, all of which several cores share out: each thread reads its
// own stretch of the frames through its own opening of the file.
#pragma once

#include "recordings/frame_arrays.h"

#include <cstdint>
#include <string>
#include <vector>

namespace haru {

// Threads one read is shared among by default: memory bandwidth is taken up by then.
inline constexpr unsigned kDefaultReadThreads = 4;
// Bytes of output each thread fills at least, so that small reads stay on one thread.
inline constexpr uint64_t kReadBytesPerThread = 8 << 20;

// Reads `frames` frames of the channels (zero-based, in any order, repeats allowed; empty for
// all) from sf's current position into `out`, as selectColumns and readFrames do, and leaves sf
// after them. `path` names sf's file: a large read is shared with other openings of it on up to
// `threads` - 1 other threads (0: the default), each opening checked to be the same file with the
// same header; where none can be had, sf reads alone.
bool readFramesThreaded(SOUNDFILE* sf, const std::string& path, uint64_t frames,
                        const std::vector<unsigned>& channels, SampleType type, void* out,
                        unsigned threads, std::string* error);

} // namespace haru
