/*
 * Opens a recording from a path or from a Python file object and offers it to Python as Reader.
 * The open recording and its frame position are shared state, guarded by mutex_, so that threads
 * can seek, read and close one Reader in turn. Whoever waits for the mutex first lets go of the
 * GIL: the holder may be reading through a PythonFile, which needs the GIL to finish, and both
 * would otherwise wait for ever. Results and errors are carried out of the released blocks and
 * turned into Python objects afterwards.
 */
#include "reader.h"

#include "arrays.h"
#include "errors.h"
#include "recordings/threaded_read.h"
#include "records.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace haru_python {

namespace {

// The bytes of a Python file object, read through its seek and read as the readers ask for
// them; the GIL is taken for each call.
class PythonFile final : public haru::ByteSource {
  public:
    // Calls Python, so it must run with the GIL held. The size is measured once, and bytes
    // appended to the file later are not counted.
    PythonFile(py::object file, std::string name) : file_(std::move(file)), name_(std::move(name)) {
        // Bytes from the start of the file to its end; the file's position is left where it was.
        const py::object at = file_.attr("tell")();
        // Whence 2 seeks relative to the end, so the tell() that follows gives the length.
        file_.attr("seek")(0, 2);
        size_ = file_.attr("tell")().cast<uint64_t>();
        file_.attr("seek")(at);
    }
    PythonFile(const PythonFile&) = delete;
    PythonFile& operator=(const PythonFile&) = delete;
    ~PythonFile() override {
        const py::gil_scoped_acquire gil;
        // The last owner may let go on a thread without the GIL, and dropping a Python reference
        // needs it. Moving the reference into a local declared after gil drops it before the GIL
        // is released; left in file_, it would be dropped after this body, too late.
        const py::object gone = std::move(file_);
    }

    // Known since construction, so this cannot fail and leaves the error text alone.
    std::optional<uint64_t> size(std::string*) override { return size_; }
    const std::string& name() const override { return name_; }

    // Gives the number of bytes read, fewer than size only at the end of the file, or -1 with the
    // reason in error. Python exceptions are turned into that text here and do not pass into the
    // library.
    int64_t readAt(uint64_t offset, void* dst, size_t size, std::string* error) override {
        // Works whether or not this thread already holds the GIL: readInto has released it, while
        // the constructor that takes a file object still holds it.
        const py::gil_scoped_acquire gil;
        try {
            // Sought on each call, since the file object's position may have been moved in the
            // meantime. It is not put back afterwards.
            file_.attr("seek")(offset);
            auto* out = static_cast<unsigned char*>(dst);
            size_t got = 0;
            // A read may give fewer bytes than asked before the end (a raw file, a stream).
            while (got < size) {
                // Asks for the rest alone: after 1000 of 4096 bytes the next call asks for 3096.
                const py::object chunk = file_.attr("read")(size - got);
                if (chunk.is_none())
                    return fail(error, "read() gave None, as a file that would block does");
                // Takes whatever offers the buffer protocol, such as bytes, bytearray or
                // memoryview. The view lives to the end of this turn, which keeps the pointer good
                // for the copy.
                const py::buffer_info bytes = py::reinterpret_borrow<py::buffer>(chunk).request();
                // size counts items, not bytes: 512 items of 2 bytes are 1024 bytes.
                const auto n = static_cast<size_t>(bytes.size * bytes.itemsize);
                if (n == 0) break;
                // Must come before the copy, as dst has room for size bytes and no more.
                if (n > size - got) return fail(error, "read() gave more bytes than asked for");
                std::memcpy(out + got, bytes.ptr, n);
                got += n;
            }
            return static_cast<int64_t>(got);
        } catch (py::error_already_set& e) {
            // The exception's type and words, without the traceback that what() adds.
            return fail(error, py::str(e.type().attr("__name__")).cast<std::string>() + ": " +
                                   py::str(e.value()).cast<std::string>());
        } catch (const py::cast_error& e) {
            return fail(error, std::string("read() gave no bytes: ") + e.what());
        }
    }

  private:
    // Returns the -1 that readAt gives on failure, so a caller can return it directly. error must
    // not be null.
    static int64_t fail(std::string* error, std::string text) {
        *error = std::move(text);
        return -1;
    }
    py::object file_;
    std::string name_;
    uint64_t size_ = 0;
};

} // namespace

Reader::Reader(const py::object& path) : name_(pathName(path)), path_(pathBytes(path)) {
    std::string error;
    int systemError = 0;
    {
        const py::gil_scoped_release released;
        file_ = haru::openRecording(path_, &error, &systemError);
    }
    if (file_) return;
    // A nonzero system error is raised as such; other failures, such as those of the contents,
    // become a HaruError.
    if (systemError != 0) raiseSystemError(systemError, name_);
    raiseHaruError(error, name_);
}

Reader::Reader(const py::object& fileObject, const py::object& name) : name_(name) {
    auto source = std::make_shared<PythonFile>(fileObject, name.is_none() ? "" : pathBytes(name));
    std::string error;
    // The GIL stays held here, as the header is read through the Python object on this same
    // thread.
    file_ = haru::openRecording(std::move(source), &error);
    if (!file_) raiseHaruError(error, name_);
}

// The mutex is taken with the GIL released, and the GIL is taken back on return, so the caller
// then holds both.
std::unique_lock<std::mutex> Reader::lock() const {
    const py::gil_scoped_release released;
    return std::unique_lock(mutex_);
}

// The pointer belongs to file_ and is good until close() resets it.
haru::Recording* Reader::file() const {
    if (!file_) throw py::value_error("I/O operation on a closed file.");
    return file_.get();
}

void Reader::seek(int64_t frame) {
    std::string error;
    bool ok = false, open = false;
    {
        // Unlike lock(), this keeps the GIL released during the work as well as the wait. The
        // guard is declared second, so the mutex is freed before the GIL is asked for again.
        const py::gil_scoped_release released;
        const std::lock_guard lock(mutex_);
        open = file_ != nullptr;
        // Tested before the cast, which would turn -1 into 18446744073709551615.
        if (open && frame < 0)
            error = "Cannot seek to frame " + std::to_string(frame) + ": frames count from 0.";
        else if (open)
            ok = file_->seek(static_cast<uint64_t>(frame), &error);
    }
    // Called for the ValueError it throws on a closed file. It comes before the test of ok, which
    // is false in that case too.
    if (!open) file();
    if (!ok) raiseHaruError(error, name_);
}

py::object Reader::describe() const {
    const haru::RecordingInfo& info = file()->info();
    const char* variant = haru::variantName(info.variant);
    py::object position = py::none();
    if (info.position)
        position = record("TagPosition", info.position->text(), info.position->number,
                          info.position->latitude, info.position->longitude);
    return record("Description", variant ? py::object(py::str(variant)) : py::object(py::none()),
                  position);
}

int64_t Reader::tell() const {
    const std::unique_lock held = lock();
    return static_cast<int64_t>(file()->tell());
}

uint64_t Reader::readInto(const py::object& out, uint64_t frames,
                          const std::vector<unsigned>& channels, unsigned threads) {
    const unsigned count = this->channels();
    // A file with 2 channels takes 0 and 1 and refuses 2. The check comes before anything is read,
    // so a refusal leaves the position where it was.
    for (unsigned c : channels)
        if (c >= count)
            throw py::value_error("There is no channel " + std::to_string(c) + ": the file has " +
                                  std::to_string(count) + " (channels count from 0).");
    // An empty list stands for all channels. Otherwise the array has one column for each entry of
    // the list.
    const size_t columns = channels.empty() ? count : channels.size();
    // Type and data pointer are fetched now, because the array object may not be asked once the
    // GIL is released.
    const FrameArray array = frameArrayFor(out, columns, frames);
    std::string error;
    bool ok = false, open = false;
    uint64_t n = 0;
    {
        const py::gil_scoped_release released;
        const std::lock_guard lock(mutex_);
        open = file_ != nullptr;
        if (open) {
            // Asking for 1000 frames with 200 left reads 200, and 0 at the end, without an error.
            // Counted under the mutex, so no other call on this Reader can move the position
            // between the count and the read.
            n = std::min<uint64_t>(frames, file_->framesLeft());
            // A file object's bytes are read through it alone, on this thread: it cannot be
            // opened again.
            ok = haru::readFramesThreaded(*file_, n, channels, array.type, array.data, threads,
                                          &error);
        }
    }
    if (!open) file();
    if (!ok) raiseHaruError(error, name_);
    // Tells the caller how many frames of the array were filled, which may be fewer than asked.
    return n;
}

void Reader::close() {
    // Waits for a read in progress to end. A second close finds file_ empty and does nothing.
    const std::unique_lock held = lock();
    file_.reset();
}

void addReader(py::module_& m) {
    addRecordType(m, "TagPosition", {"tag", "tag_number", "latitude", "longitude"},
                  "A position tag: the tag as written (H0145N125W), its number, and the latitude "
                  "and longitude in whole degrees (negative south and west).");
    addRecordType(m, "Description", {"variant", "position"},
                  "What a header says beyond the fields of every recording: the HaruII variant's "
                  "name (None for other files) and the TagPosition (None when there is none).");
    py::class_<Reader>(m, "Reader",
                       "A recording open for reading, of any format the library reads.")
        .def(py::init<const py::object&>(), py::arg("path"))
        .def_static(
            "from_file",
            [](const py::object& file, const py::object& name) {
                return std::make_unique<Reader>(file, name);
            },
            py::arg("file"), py::arg("name"),
            "A recording read through a file object (read, seek and tell); `name` (or None) is "
            "what messages call it and gives the extension.")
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
             "The Description: the header variant's name (or None) and the TagPosition (or "
             "None).")
        .def("tell", &Reader::tell)
        .def("seek", &Reader::seek, py::arg("frame"))
        .def("read_into", &Reader::readInto, py::arg("out"), py::arg("frames"), py::arg("channels"),
             py::arg("threads") = 0,
             "Reads into the array; a large read is shared among `threads` threads (0: a few).")
        .def("close", &Reader::close);
}

} // namespace haru_python
