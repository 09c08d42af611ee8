// How long work tells its caller how far it got, and where it reports notes and failures about a
// file. The library prints nothing itself: the command-line tool draws a bar and writes
// "haru: FILE: TEXT" lines, a binding collects the texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace haru {

// Units of work done so far (frames, files, ...). Implementations are safe to call from several
// threads.
class Progress {
  public:
    virtual ~Progress() = default;
    // The units of the whole work, when learnt after the work began.
    virtual void setTotal(uint64_t total) = 0;
    // Sets the units done so far, or adds to them.
    virtual void set(uint64_t done) = 0;
    virtual void advance(uint64_t units) = 0;
};

// Progress nobody watches.
class NoProgress final : public Progress {
  public:
    void setTotal(uint64_t) override {}
    void set(uint64_t) override {}
    void advance(uint64_t) override {}
};

// Receives a failure or a note (such as clipped samples) about a file: the file's name and a text
// a person can act on. Called from any thread.
using Reporter = std::function<void(const std::string& file, const std::string& text)>;

} // namespace haru
