/*
 * Loads the module once and judges how it opens a file held in memory. checkFile opens the bytes
 * through the host, then either matches the failure text against the known ones or recomputes the
 * frame count and has checkSamples compare the samples with the bytes. Problems come back as text,
 * while set-up failures throw.
 */
#include "module.h"

#include <algorithm>
#include <dlfcn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace reliability {

namespace {

const char* const kMessageNames[] = {
    "STR_NOT_HARU_II", "STR_UNEXPECTED_EOF", "STR_CANT_WRITE",      "STR_UNKNOWN_SAMPLETYPE",
    "STR_BAD_DATE",    "STR_NO_CHANNELS",    "STR_TOO_MANY_FRAMES", "STR_OUT_OF_RANGE"};

// Host texts for files it cannot take, up to the part that names the file's values.
const char* const kHostOpenFailures[] = {"Not a sound file of a known type",
                                         "The file's header gives "};

// Files with more frames than this take several reads: 100 frames are read as 64 and then 36.
constexpr uint32_t kFramesPerRead = 64;

int memoryFile(const fixtures::Bytes& bytes) {
    const int fd = ::memfd_create("case", MFD_CLOEXEC);
    // The write leaves the offset at the end, so it is moved back for the reader to start at byte
    // 0.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0)
        throw std::runtime_error("cannot make a memory file");
    return fd;
}

// The value the module delivers for the stored sample at byte `at`.
float storedValue(const fixtures::Bytes& bytes, size_t at, int32_t sampleSize) {
    // Two bytes are big-endian: 0x12 0x34 is 4660 and gives -28108. A single byte is the high
    // half: 0x12 is 4608 and gives -28160. Both are exact in a float, so checkSamples can compare
    // for equality.
    const unsigned v =
        sampleSize == 2 ? unsigned{bytes[at]} << 8 | bytes[at + 1] : bytes[at] * 256u;
    return static_cast<float>(v) - 32768.0f;
}

std::string checkSamples(SOUNDFILE* sf, const fixtures::Bytes& bytes) {
    const size_t frameBytes = size_t{sf->nChannels} * static_cast<size_t>(sf->sampleSize);
    std::vector<float> buf(size_t{kFramesPerRead} * sf->nChannels);
    std::string error;
    for (uint32_t at = 0; at < sf->nFrames;) {
        const uint32_t n = std::min(kFramesPerRead, sf->nFrames - at);
        if (!sfRead(sf, n, buf.data(), n, &error))
            return "reading frame " + std::to_string(at) + " failed: " + error;
        for (uint32_t c = 0; c < sf->nChannels; ++c)
            for (uint32_t i = 0; i < n; ++i) {
                // The file interleaves channels while the buffer keeps each channel's n values
                // together. With two 16-bit channels, frame 64 of channel 1 lies at 256 + 64 * 4 +
                // 2 = 514; in a second read of 36 frames it is buf[36].
                const size_t byte = 256 + (at + i) * frameBytes + c * size_t(sf->sampleSize);
                if (buf[c * n + i] != storedValue(bytes, byte, sf->sampleSize))
                    return "frame " + std::to_string(at + i) + " channel " + std::to_string(c) +
                           " reads " + std::to_string(buf[c * n + i]);
            }
        at += n;
    }
    if (sfRead(sf, 1, buf.data(), 1, &error)) return "a read past the last frame succeeded";
    if (error.empty()) return "a read past the last frame failed without a text";
    return "";
}

} // namespace

const SOUNDFILETYPE* haruModule() {
    // A static local is initialised once even when threads race here; if the initialiser throws,
    // the next call tries again.
    static const SOUNDFILETYPE* const type = [] {
        std::string error;
        if (!sfLoadModule(HARU_MODULE_PATH, &error)) throw std::runtime_error(error);
        for (const SOUNDFILETYPE* t : sfTypes())
            if (sfPatternMatches(t->patterns[0], "dat")) return t;
        throw std::runtime_error("the module registered no type for .dat");
    }();
    return type;
}

std::string moduleText(const char* name) {
    haruModule();
    // RTLD_NOLOAD finds only a library that is already mapped, so haruModule must run first. The
    // symbol is a pointer variable, so dlsym gives its address and the text takes one more
    // dereference.
    void* handle = ::dlopen(HARU_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    const auto* var = handle ? static_cast<const char* const*>(::dlsym(handle, name)) : nullptr;
    if (var == nullptr || *var == nullptr) throw std::runtime_error(std::string("no ") + name);
    return *var;
}

bool isKnownOpenFailure(const std::string& text) {
    for (const char* name : kMessageNames)
        if (text == moduleText(name)) return true;
    for (const char* prefix : kHostOpenFailures)
        if (text.starts_with(prefix)) return true;
    return false;
}

std::string checkFile(const fixtures::Bytes& bytes, Opened* opened, const std::string& name) {
    haruModule();
    *opened = {};
    SOUNDFILE* sf = sfOpenDescriptor(memoryFile(bytes), name, &opened->error);
    if (sf == nullptr)
        return isKnownOpenFailure(opened->error) ? "" : "unknown failure: " + opened->error;
    *opened = {true, "", sf->startTime, sf->sampleRate, sf->nChannels, sf->nFrames, sf->sampleSize};
    std::string problem;
    const uint64_t frameBytes = uint64_t{sf->nChannels} * static_cast<uint64_t>(sf->sampleSize);
    // This test comes first because the next one subtracts 256 and divides by frameBytes. There,
    // 658 bytes at 4 a frame must give 100 frames, the two spare bytes not counting.
    if (bytes.size() < 256 || frameBytes == 0 || sf->dataOffset != 256)
        problem = "opened " + std::to_string(bytes.size()) + " bytes with " +
                  std::to_string(frameBytes) + " bytes a frame";
    else if (sf->nFrames != (bytes.size() - 256) / frameBytes)
        problem = std::to_string(sf->nFrames) + " frames of " + std::to_string(frameBytes) +
                  " bytes in " + std::to_string(bytes.size()) + " bytes";
    else
        problem = checkSamples(sf, bytes);
    std::string error;
    // The file is closed whatever was found, but an earlier problem is the one reported.
    if (!sfClose(sf, &error) && problem.empty()) problem = "closing failed: " + error;
    return problem;
}

} // namespace reliability
