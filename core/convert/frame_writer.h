// Gathered frames handed to the output's writer, in buffers that begin where the output's samples
// do within a cache line. On a thread of its own, the writer takes one buffer while the caller
// fills the other, so that reading and converting overlap the kernel's copying into the page
// cache.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace haru {

class FrameWriter {
  public:
    // Writes `frames` frames; false when it failed (and says why itself). Called one call at a
    // time, in the order the buffers were handed over.
    using Write = std::function<bool(const short* frames, unsigned long count)>;

    // Buffers of bufferFrames frames of `channels` values each, reused from the last writer on
    // this thread (to be destroyed on the thread that made it). Each begins `lineOffset` bytes
    // into a cache line: where the output's samples begin within theirs, so that the kernel
    // copies whole buffers into the page cache at full speed. With ownThread, `write` runs on a
    // thread of the writer's own; else in submit().
    FrameWriter(unsigned long bufferFrames, unsigned long channels, unsigned lineOffset,
                bool ownThread, Write write);
    ~FrameWriter(); // waits for the write in progress
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // The buffer to fill next.
    short* buffer() { return start(filling_); }
    // Hands the first `frames` frames of buffer() to the writer; false when a write failed (then
    // nothing more is written).
    bool submit(unsigned long frames);
    // Waits until everything handed over is written; false when a write failed.
    bool finish();

    // Cache lines are this long.
    static constexpr unsigned kLineBytes = 64;

  private:
    void run();
    short* start(int index) { return buffers_[index].data() + shift_[index]; }

    Write write_;
    std::vector<short> buffers_[2]; // the second only with a thread of its own
    unsigned long shift_[2] = {};   // values from each buffer's start to its first used one
    int filling_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int pending_ = -1; // the buffer handed over and not yet written, or -1
    unsigned long pendingFrames_ = 0;
    bool failed_ = false, stopping_ = false;
    std::thread thread_;
};

} // namespace haru
