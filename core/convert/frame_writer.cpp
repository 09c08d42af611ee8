#include "convert/frame_writer.h"

#include <cstdint>
#include <utility>

namespace haru {

namespace {

// The buffers of the last writer on this thread, kept for the next one: a batch converts file
// after file on each of its threads, and fresh memory costs a page fault and a clearing for every
// 4 KiB.
thread_local std::vector<short> spareBuffers[2];

} // namespace

FrameWriter::FrameWriter(unsigned long bufferFrames, unsigned long channels, unsigned lineOffset,
                         bool ownThread, Write write)
    : write_(std::move(write)) {
    const unsigned long size = bufferFrames * channels + kLineBytes / sizeof(short);
    for (int i = 0; i < (ownThread ? 2 : 1); ++i) {
        buffers_[i] = std::move(spareBuffers[i]);
        if (buffers_[i].size() < size) buffers_[i].resize(size);
        const auto at = reinterpret_cast<uintptr_t>(buffers_[i].data());
        shift_[i] = (lineOffset - at) % kLineBytes / sizeof(short);
    }
    if (ownThread) thread_ = std::thread([this] { run(); });
}

FrameWriter::~FrameWriter() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    for (int i = 0; i < 2; ++i)
        if (!buffers_[i].empty()) spareBuffers[i] = std::move(buffers_[i]);
}

void FrameWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ >= 0 || stopping_; });
        if (pending_ < 0) return;
        const int index = pending_;
        const unsigned long frames = pendingFrames_;
        lock.unlock();
        // submit() hands nothing over once a write failed, so every buffer here is wanted.
        const bool ok = write_(start(index), frames);
        lock.lock();
        if (!ok) failed_ = true;
        pending_ = -1;
        changed_.notify_all();
    }
}

bool FrameWriter::submit(unsigned long frames) {
    if (!thread_.joinable()) {
        failed_ = failed_ || !write_(start(0), frames);
        return !failed_;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ < 0; });
    if (failed_) return false;
    pending_ = filling_;
    pendingFrames_ = frames;
    filling_ ^= 1;
    changed_.notify_all();
    return true;
}

bool FrameWriter::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ < 0; });
    return !failed_;
}

} // namespace haru
