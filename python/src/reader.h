// haru._haru.Reader: a recording of any format the library reads, open for reading, for
// haru.SoundFile and the xarray backend: a file named by its path, or a Python file object
// (anything with read, seek and tell: io.BytesIO, an open file, an fsspec file) whose bytes are
// read through its methods. Reads and seeks release the GIL (a file object's methods take it back
// for each call); one thread at a time uses the file (others wait, without the GIL), and closing
// waits for a read in progress. The header's fields never change once open.
#pragma once

#include "recordings/recording.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace haru_python {

namespace py = pybind11;

class Reader {
  public:
    // Raises FileNotFoundError (or another OSError) when the file cannot be opened, HaruError
    // when no loaded type reads it.
    explicit Reader(const py::object& path);
    // A file object's recording; `name` is what messages call it (None for none) and gives the
    // extension.
    Reader(const py::object& fileObject, const py::object& name);

    double samplerate() const { return file()->sampleRate(); }
    unsigned channels() const { return file()->channels(); }
    uint64_t frames() const { return file()->frames(); }
    // Seconds since 1970, or None for a recording without a start time.
    std::optional<double> startTime() const { return file()->info().startTime; }
    // Bytes per sample, or None for compressed samples.
    std::optional<unsigned> sampleSize() const { return file()->info().sampleSize; }
    std::optional<uint64_t> dataOffset() const { return file()->info().dataOffset; }
    std::string format() const { return file()->info().format; }
    const py::object& name() const { return name_; }
    // Description(variant, position): the header variant's name (None for files that are not
    // HaruII) and the position tag as a TagPosition, or None.
    py::object describe() const;

    int64_t tell() const;
    void seek(int64_t frame);
    // Reads up to `frames` frames of the channels (zero-based, in any order; empty for all) from
    // the current position into the first rows of `out` (see arrays.h); returns the frames read,
    // fewer than asked at the end of the file. A large read is shared among `threads` threads
    // (0: the default of threaded_read.h), each through its own opening of the file.
    uint64_t readInto(const py::object& out, uint64_t frames, const std::vector<unsigned>& channels,
                      unsigned threads);

    void close();
    bool closed() const { return !file_; }

  private:
    // The open file; raises ValueError once closed.
    haru::Recording* file() const;
    // The lock, taken without the GIL (so that a file object's reads, which take the GIL, never
    // wait for a thread that holds the GIL and waits for the lock).
    std::unique_lock<std::mutex> lock() const;
    py::object name_;
    std::string path_; // the bytes of the path, as the system takes it
    mutable std::mutex mutex_;
    haru::RecordingPtr file_;
};

void addReader(py::module_& m);

} // namespace haru_python
