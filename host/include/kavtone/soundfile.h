// Kavtone: the host's sound-file library. This header is what a format module is built against:
// the per-file record, the type record a module registers, and the standard operations a module
// may name in its type record.
#pragma once

#include <cstdint>
#include <memory>

struct SoundFileState; // the library's own per-file state, opaque to modules

// One open sound file. The library owns every record and its descriptor; format modules fill and
// read the public fields and call the methods below.
class SOUNDFILE {
  public:
    int fd = -1;             // open file descriptor
    double startTime = 0;    // time of the first sample, seconds since 1970-01-01 00:00:00 UTC
    uint32_t dataOffset = 0; // byte offset of the first sample
    uint8_t unsignedSamples =
        0; // 1: stored values are unsigned (offset binary), 0: two's complement
    unsigned short* scratch = nullptr;   // buffer handed back to swapWriteShort
    double sampleRate = 0;               // samples per second
    uint32_t nChannels = 0;              // channel count
    unsigned char* chanSelect = nullptr; // one byte per channel; non-zero: delivered by reads
    uint32_t nFrames = 0;                // frames in the file
    uint8_t floatSamples = 0;            // 1: samples are 32-bit floats (not read by this library)
    int32_t sampleSize = 0;              // bytes per sample (the absolute value counts)
    uint8_t swapBytes = 0; // 1: 16-bit values in the file are big-endian (swapped on this host)

    SOUNDFILE();
    ~SOUNDFILE();
    SOUNDFILE(const SOUNDFILE&) = delete;
    SOUNDFILE& operator=(const SOUNDFILE&) = delete;

    // Reads count 16-bit values from the current file position, swapped when swapBytes is set.
    // False when fewer could be read.
    bool swapReadShort(unsigned short* dst, unsigned long count);
    // Writes count 16-bit values at the current file position, swapping through scratch when
    // swapBytes is set. False when not all were written.
    bool swapWriteShort(unsigned short* src, unsigned short* scratch, unsigned long count);
    // Called by a module's open-for-reading once the header fields are set: positions the file at
    // dataOffset and prepares the standard read and seek.
    void setStandardParams();

    std::unique_ptr<SoundFileState> state; // library-private
};

// Operation slots of a file type. Every operation that can fail returns a NUL-terminated message
// text, or null for success.
using SfIdentifyFn = int (*)(const char* extension, const char* header);
using SfOpenForReadFn = const char* (*)(SOUNDFILE* sf, const char* header);
using SfReadFn = const char* (*)(SOUNDFILE* sf, unsigned long count, float* buf, long stride);
using SfOpenForWriteFn = const char* (*)(SOUNDFILE* sf);
using SfWriteFn = const char* (*)(SOUNDFILE* sf, long count, float* buf, long stride);
using SfSeekFn = const char* (*)(SOUNDFILE* sf, int64_t frame);
using SfClosingCheckFn = const char* (*)(SOUNDFILE* sf);

constexpr int kSfMaxPatterns = 20;

// Describes one file type. A module keeps its record alive for as long as it is loaded.
struct SOUNDFILETYPE {
    const char* description;
    // File-name extensions without the dot; '?' matches any one character. Unused slots are null.
    const char* patterns[kSfMaxPatterns];
    SfIdentifyFn identify;
    SfOpenForReadFn openForRead;
    SfReadFn read;
    SfOpenForWriteFn openForWrite;
    SfWriteFn write;
    SfSeekFn seek;
    SfClosingCheckFn closingCheck;
};

// Adds a type to the library's registry. Called by a module's start-up code. Returns 1 when the
// type was added, 0 when it was already registered or is unusable.
int registerSoundFileType(SOUNDFILETYPE* type);

// The standard operations, for modules to put in their type records.
//
// Reading and writing lay samples out in channel blocks: the j-th channel (for reading, the j-th
// selected channel) owns `count` consecutive floats from element j * stride of the buffer.
// Values are "as stored": a 2-byte sample is its 16-bit value, a 1-byte sample its value times
// 256; unsigned or two's complement as unsignedSamples says. Writing rounds to the nearest
// integer and clamps to the stored range; it always writes every channel.
const char* sfStandardRead(SOUNDFILE* sf, unsigned long count, float* buf, long stride);
const char* sfStandardWrite(SOUNDFILE* sf, long count, float* buf, long stride);
const char* sfStandardSeekSample(SOUNDFILE* sf, int64_t frame);
// Flushes what the standard write holds and reports any write that failed since the file was
// created.
const char* sfStandardClosingCheck(SOUNDFILE* sf);
