// A progress bar on stderr for long work. It shows only when stderr is a terminal, it is enabled,
// and the work has run for longer than about a second; it is cleared when done. Safe to update
// from several threads.
#pragma once

#include "base/progress.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace haru_tool {

class ProgressBar final : public haru::Progress {
  public:
    // total: the units of work (frames, files, ...). enabled = false (for -q) never draws.
    ProgressBar(std::string label, uint64_t total, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The units of the whole work, when learnt after the bar was made.
    void setTotal(uint64_t total) override;
    // Sets the units done so far, or adds to them.
    void set(uint64_t done) override;
    void advance(uint64_t units) override;
    // Clears the bar from the terminal; called by the destructor too.
    void finish();

  private:
    void drawLocked();

    std::mutex mutex_;
    std::string label_;
    uint64_t total_;
    uint64_t done_ = 0;
    bool active_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace haru_tool
