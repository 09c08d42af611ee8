// The checks every recording passes before any format reads it: only regular files are read,
// judged before an open that could block (a named pipe waits for a writer, a device may never
// end), and damage that shows in the file's size is named plainly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace haru {

inline constexpr const char* kNotRegularText = "not a regular file";
inline constexpr const char* kEmptyFileText = "the file is empty";
// A recording whose header is whole and whose samples are none, which a picture cannot be made of.
inline constexpr const char* kNoSamplesText = "the recording holds no samples";

// Opens `path` for reading as a recording: its descriptor (which blocks as usual, and is closed
// on exec) and its size in *size. -1 with the reason in *error when it cannot be had: the
// system's ("Cannot open the file: No such file or directory", its number in *systemError when
// given, else 0), "Cannot open the file: it is a directory." (EISDIR), kNotRegularText for a
// named pipe, socket or device, kEmptyFileText for an empty file.
int openRecordingFile(const std::string& path, uint64_t* size, std::string* error,
                      int* systemError = nullptr);

// For a file of `size` bytes that a format refused, whose leading bytes are `leading` (`got` of
// them, NUL-terminated): "the header is cut short: 100 of 256 bytes" when it begins as a HaruII
// header and is shorter than one, else "".
std::string cutShortHeaderText(const char* leading, size_t got, uint64_t size);

} // namespace haru
