// Drawing the progress bar: a carriage return, the label, a bar and the percentage.
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace haru_tool {

namespace {
constexpr auto kDelay = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// The string of marks in drawLocked must hold at least this many, as the filled part is cut from
// it.
constexpr int kBarWidth = 40;
} // namespace

ProgressBar::ProgressBar(std::string label, uint64_t total, bool enabled)
    : label_(std::move(label)), total_(total), active_(enabled && ::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::setTotal(uint64_t total) {
    std::lock_guard lock(mutex_);
    total_ = total;
}

void ProgressBar::set(uint64_t done) {
    if (!active_) return;
    std::lock_guard lock(mutex_);
    done_ = done;
    drawLocked();
}

void ProgressBar::advance(uint64_t units) {
    if (!active_) return;
    std::lock_guard lock(mutex_);
    done_ += units;
    drawLocked();
}

// The caller must hold mutex_, as set and advance do; locking it again here would be undefined.
void ProgressBar::drawLocked() {
    const auto now = std::chrono::steady_clock::now();
    // A skipped drawing still leaves the new count in done_, which the next call that is due
    // shows.
    if (now - start_ < kDelay || now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    shown_ = true;
    // A total of 0 counts as complete, which avoids dividing by it. With 30 of 80 units the
    // fraction is 0.375: 15 marks, 25 spaces and 37%.
    const double fraction = total_ == 0 ? 1.0 : std::min(1.0, double(done_) / double(total_));
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled,
                 "########################################", kBarWidth - filled, "",
                 static_cast<int>(fraction * 100));
    std::fflush(stderr);
}

// Turning active_ off makes a second call, such as the destructor's, do nothing.
void ProgressBar::finish() {
    if (!active_) return;
    std::lock_guard lock(mutex_);
    if (shown_) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    active_ = false;
}

} // namespace haru_tool
