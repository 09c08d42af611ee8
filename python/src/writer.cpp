/*
 * Exposes haru::NewRecording to Python as a class whose calls may come from several threads. One
 * mutex guards the recording: write, close and discard take it after letting go of the GIL, so
 * long disk work does not stop other Python threads. The state is in the recording pointer, which
 * close and discard empty, after which write raises ValueError and the counters read 0. Library
 * failures come back as text and are raised as Python errors once the GIL is held again.
 */
#include "writer.h"

#include "arrays.h"
#include "errors.h"

namespace haru_python {

Writer::Writer(const py::object& path, double samplerate, unsigned channels, double startTime,
               bool overwrite)
    : name_(pathName(path)), channels_(channels) {
    const std::string bytes = pathBytes(path);
    std::string error;
    {
        // The path is turned into bytes before this point, because Python objects must not be
        // touched while the GIL is released.
        const py::gil_scoped_release released;
        recording_ =
            haru::NewRecording::create(bytes, startTime, samplerate, channels, overwrite, &error);
    }
    if (!recording_) raiseHaruError(error, name_);
}

uint64_t Writer::frames() const {
    const std::lock_guard lock(mutex_);
    return recording_ ? recording_->frames() : 0;
}

uint64_t Writer::clipped() const {
    const std::lock_guard lock(mutex_);
    return recording_ ? recording_->clipped() : 0;
}

bool Writer::closed() const {
    const std::lock_guard lock(mutex_);
    return !recording_;
}

uint64_t Writer::write(const py::object& data) {
    const FrameArray array = frameArray(data, channels_, false);
    std::string error;
    bool ok = false, open = false;
    uint64_t clipped = 0;
    {
        // The GIL goes before the lock is taken, and the lock is released before the GIL is taken
        // back, so this thread never waits for one while holding the other.
        const py::gil_scoped_release released;
        const std::lock_guard lock(mutex_);
        open = recording_ != nullptr;
        if (open) {
            const uint64_t before = recording_->clipped();
            ok = recording_->write(array.data, array.frames, array.type, &error);
            // The recording counts clipped samples over its whole life; the difference is this
            // call's share: 5 before and 8 after returns 3.
            clipped = recording_->clipped() - before;
        }
    }
    if (!open) throw py::value_error("I/O operation on a closed file.");
    if (!ok) raiseHaruError(error, name_);
    return clipped;
}

void Writer::close() {
    std::string error;
    bool ok = true;
    {
        const py::gil_scoped_release released;
        const std::lock_guard lock(mutex_);
        if (recording_) {
            ok = recording_->finish(&error);
            // Dropped even when finish fails, so a second close does nothing and the error is
            // raised once.
            recording_.reset();
        }
    }
    if (!ok) raiseHaruError(error, name_);
}

void Writer::discard() {
    const py::gil_scoped_release released;
    const std::lock_guard lock(mutex_);
    recording_.reset();
}

void addWriter(py::module_& m) {
    py::class_<Writer>(m, "Writer", "A new recording, moved to its name when closed.")
        .def(py::init<const py::object&, double, unsigned, double, bool>(), py::arg("path"),
             py::arg("samplerate"), py::arg("channels"), py::arg("start_time"),
             py::arg("overwrite"))
        .def_property_readonly("name", &Writer::name)
        .def_property_readonly("channels", &Writer::channels)
        .def_property_readonly("frames", &Writer::frames)
        .def_property_readonly("clipped", &Writer::clipped)
        .def_property_readonly("closed", &Writer::closed)
        .def("write", &Writer::write, py::arg("data"))
        .def("close", &Writer::close)
        .def("discard", &Writer::discard);
}

} // namespace haru_python
