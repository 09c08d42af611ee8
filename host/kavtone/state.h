// Kavtone's per-file state behind SOUNDFILE::state: buffered I/O, the channel selection and the
// texts that failing operations return.
#pragma once

#include "kavtone/kavtone.h"
#include "kavtone/soundfile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr size_t kIoBufferBytes = 256 * 1024;
// The read buffer has room for its bytes to start this far in.
inline constexpr size_t kCacheLineBytes = 64;
inline constexpr size_t kScratchShorts = 256;
// The most channels a record may have; more than any format's 16-bit channel field can give.
inline constexpr uint32_t kMaxChannels = 65535;

struct SoundFileState {
    std::string path;
    const SOUNDFILETYPE* type = nullptr;
    bool created = false;   // made by sfCreate: written, not read
    bool removable = false; // a regular file that sfCreate made, removed again on failure
    bool ready = false;     // setStandardParams has run
    std::string openError;  // what setStandardParams found wrong, reported by sfOpen

    // Byte buffer of the standard read ([begin, end) holds unread file bytes) and of the standard
    // write ([0, end) holds bytes not yet written).
    std::unique_ptr<unsigned char[]> buffer;
    size_t capacity = 0;
    size_t begin = 0;
    size_t end = 0;
    int64_t frame = 0; // next frame to read or write

    std::vector<unsigned char> selection; // what chanSelect points at
    std::vector<uint32_t> selected;       // reused list of selected channel indices
    std::vector<unsigned short> scratch;  // what scratch points at

    // Where the standard read takes the bytes from when they do not come from the descriptor
    // (sfOpenSource), and the offset of the next of them.
    SfByteSource source;
    uint64_t sourceAt = 0;

    std::string writeError; // the first failed write since creation; sticks
    std::string error;      // storage for the text an operation returned last
};

// Stores the text in the record and returns it, valid until the next failure on this record.
const char* sfFail(SOUNDFILE* sf, std::string text);
// Bytes per frame, or 0 when the record's sample size or channel count is unusable.
size_t sfFrameBytes(const SOUNDFILE* sf);
// Makes sure the record's I/O buffer holds at least one frame, and a cache line more.
void sfEnsureBuffer(SoundFileState& st, size_t frameBytes);
// Reads until `size` bytes have arrived or the file ends; returns the count, or -1 on an error.
long sfReadFully(int fd, void* dst, size_t size);
// Reads up to `size` bytes where the standard read stands, from the descriptor or from the
// record's source; returns the count (0 at the end), or -1 with the reason in *error.
long sfReadSome(SOUNDFILE* sf, void* dst, size_t size, std::string* error);
// Moves the standard read to the byte at `offset`; false with the reason in *error.
bool sfSeekBytes(SOUNDFILE* sf, uint64_t offset, std::string* error);
// Writes all bytes; false (errno set, or 0 for a write that accepted nothing) when it cannot.
bool sfWriteFully(int fd, const void* src, size_t size);
// Writes what the standard write holds; false after recording the failure in writeError.
bool sfFlush(SOUNDFILE* sf);
