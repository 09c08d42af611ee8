/*
 * Lets a producer fill one buffer while a thread writes the other. submit() hands the filled
 * buffer over through pending_, run() writes it with the lock released and sets pending_ back to
 * -1, and finish() waits for that and tells whether every write succeeded. mutex_ guards this
 * shared state, and changed_ wakes whichever side is waiting.
 */
#include "convert/background_writer.h"

#include <utility>

namespace haru {

BackgroundWriter::BackgroundWriter(unsigned long bufferFrames, unsigned long channels, Write write)
    : write_(std::move(write)) {
    for (std::vector<short>& b : buffers_)
        b.resize(bufferFrames * channels);
    thread_ = std::thread([this] { run(); });
}

BackgroundWriter::~BackgroundWriter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ >= 0 || stopping_; });
        // Leaves only when nothing is pending, so a buffer submitted just before destruction is
        // still written.
        if (pending_ < 0) return;
        const int index = pending_;
        const unsigned long frames = pendingFrames_;
        lock.unlock();
        // submit() hands nothing over once a write failed, so every buffer here is wanted.
        const bool ok = write_(buffers_[index].data(), frames);
        lock.lock();
        if (!ok) failed_ = true;
        pending_ = -1;
        changed_.notify_all();
    }
}

bool BackgroundWriter::submit(unsigned long frames) {
    std::unique_lock lock(mutex_);
    // Waits until the other buffer is free again, since the flip below makes it the next one to
    // fill.
    changed_.wait(lock, [this] { return pending_ < 0; });
    if (failed_) return false;
    pending_ = filling_;
    pendingFrames_ = frames;
    filling_ ^= 1;
    changed_.notify_all();
    return true;
}

bool BackgroundWriter::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ < 0; });
    return !failed_;
}

} // namespace haru
