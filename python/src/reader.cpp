#include "reader.h"

#include "arrays.h"
#include "errors.h"
#include "recordings/threaded_read.h"

#include <pybind11/stl.h>

#include <algorithm>

namespace haru_python {

Reader::Reader(const py::object& path) : name_(pathName(path)), path_(pathBytes(path)) {
    std::string error;
    int systemError = 0;
    {
        const py::gil_scoped_release released;
        file_ = haru::openRecording(path_, &error, &systemError);
    }
    if (file_) return;
    if (systemError != 0) raiseSystemError(systemError, name_);
    raiseHaruError(error, name_);
}

haru::Recording* Reader::file() const {
    if (!file_) throw py::value_error("I/O operation on a closed file.");
    return file_.get();
}

void Reader::seek(int64_t frame) {
    std::string error;
    bool ok = false, open = false;
    {
        const py::gil_scoped_release released;
        const std::lock_guard lock(mutex_);
        open = file_ != nullptr;
        if (open && frame < 0)
            error = "Cannot seek to frame " + std::to_string(frame) + ": frames count from 0.";
        else if (open)
            ok = file_->seek(static_cast<uint64_t>(frame), &error);
    }
    if (!open) file();
    if (!ok) raiseHaruError(error, name_);
}

py::tuple Reader::describe() const {
    const haru::RecordingInfo& info = file()->info();
    const char* variant = haru::variantName(info.variant);
    py::object position = py::none();
    if (info.position)
        position = py::make_tuple(info.position->text(), info.position->number,
                                  info.position->latitude, info.position->longitude);
    return py::make_tuple(variant ? py::object(py::str(variant)) : py::object(py::none()),
                          position);
}

int64_t Reader::tell() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int64_t>(file()->tell());
}

uint64_t Reader::readInto(const py::object& out, uint64_t frames,
                          const std::vector<unsigned>& channels, unsigned threads) {
    const unsigned count = this->channels();
    for (unsigned c : channels)
        if (c >= count)
            throw py::value_error("There is no channel " + std::to_string(c) + ": the file has " +
                                  std::to_string(count) + " (channels count from 0).");
    const size_t columns = channels.empty() ? count : channels.size();
    const FrameArray array = frameArray(out, columns, true);
    if (frames > array.frames)
        throw py::value_error("The array has room for " + std::to_string(array.frames) +
                              " frames, not " + std::to_string(frames) + ".");
    std::string error;
    bool ok = false, open = false;
    uint64_t n = 0;
    {
        const py::gil_scoped_release released;
        const std::lock_guard lock(mutex_);
        open = file_ != nullptr;
        if (open) {
            n = std::min<uint64_t>(frames, file_->framesLeft());
            ok = haru::readFramesThreaded(*file_, n, channels, array.type, array.data, threads,
                                          &error);
        }
    }
    if (!open) file();
    if (!ok) raiseHaruError(error, name_);
    return n;
}

void Reader::close() {
    // Taken with the GIL held: a read in progress gives up the lock before it takes the GIL back.
    const std::lock_guard lock(mutex_);
    file_.reset();
}

void addReader(py::module_& m) {
    py::class_<Reader>(m, "Reader",
                       "A recording open for reading, of any format the library reads.")
        .def(py::init<const py::object&>(), py::arg("path"))
        .def_property_readonly("name", &Reader::name)
        .def_property_readonly("samplerate", &Reader::samplerate)
        .def_property_readonly("channels", &Reader::channels)
        .def_property_readonly("frames", &Reader::frames)
        .def_property_readonly("start_time", &Reader::startTime)
        .def_property_readonly("sample_size", &Reader::sampleSize)
        .def_property_readonly("data_offset", &Reader::dataOffset)
        .def_property_readonly("format", &Reader::format)
        .def_property_readonly("closed", &Reader::closed)
        .def("describe", &Reader::describe,
             "(variant, position): the header variant's name (or None) and the position tag as "
             "(tag, number, latitude, longitude), or None.")
        .def("tell", &Reader::tell)
        .def("seek", &Reader::seek, py::arg("frame"))
        .def("read_into", &Reader::readInto, py::arg("out"), py::arg("frames"), py::arg("channels"),
             py::arg("threads") = 0,
             "Reads into the array; a large read is shared among `threads` threads (0: a few).")
        .def("close", &Reader::close);
}

} // namespace haru_python
