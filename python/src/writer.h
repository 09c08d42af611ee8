// haru._haru.Writer: a new recording written through the module whose type claims the name. The
// file appears at its name only when closed; discarding (or a failure) leaves nothing there.
#pragma once

#include "recordings/new_recording.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace haru_python {

namespace py = pybind11;

class Writer {
  public:
    Writer(const py::object& path, double samplerate, unsigned channels, double startTime,
           bool overwrite);

    const py::object& name() const { return name_; }
    unsigned channels() const { return channels_; }
    uint64_t frames() const;
    uint64_t clipped() const;
    bool closed() const;

    // Appends the frames of `data` (see arrays.h); returns how many of its samples were clipped.
    uint64_t write(const py::object& data);
    // Completes the file and moves it to its name.
    void close();
    // Removes what was written.
    void discard();

  private:
    py::object name_;
    unsigned channels_;
    mutable std::mutex mutex_;
    std::unique_ptr<haru::NewRecording> recording_; // null once closed or discarded
};

void addWriter(py::module_& m);

} // namespace haru_python
