// The bytes a recording is read from: a file's descriptor, or anything else that can hand out
// bytes at an offset (a caller's memory, a Python file object). libsndfile reads any of them
// through its virtual I/O; the host reads a file through its descriptor and other bytes from the
// source itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace haru {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to `n` bytes from `offset` into `buffer`: the count read, 0 at the end, or -1 with
    // the reason in *error (the system's or the source's words alone, such as "Input/output
    // error"). Calls may come from one thread at a time.
    virtual int64_t readAt(uint64_t offset, void* buffer, size_t n, std::string* error) = 0;
    // The number of bytes, or nothing with the reason in *error.
    virtual std::optional<uint64_t> size(std::string* error) = 0;
    // An open descriptor of a file that holds exactly these bytes, owned by the source; -1 when
    // there is none.
    virtual int descriptor() const { return -1; }
    // The name the bytes go by: its extension helps tell their type, and messages name it.
    virtual const std::string& name() const = 0;
};

// A file opened for reading; the source owns the descriptor.
class FileBytes final : public ByteSource {
  public:
    FileBytes(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~FileBytes() override;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    int64_t readAt(uint64_t offset, void* buffer, size_t n, std::string* error) override;
    std::optional<uint64_t> size(std::string* error) override;
    int descriptor() const override { return fd_; }
    const std::string& name() const override { return name_; }

  private:
    int fd_;
    std::string name_;
};

// Opens `path` for reading after the checks of recordings/recording_file.h (a regular file, not
// empty). Null with the reason in *error, and the system's error number in *systemError (when
// given) when the system said why.
std::unique_ptr<FileBytes> openFileBytes(const std::string& path, std::string* error,
                                         int* systemError = nullptr);

} // namespace haru
