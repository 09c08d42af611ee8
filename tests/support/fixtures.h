// Byte-level fixtures for HaruII files and small file-system helpers for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<unsigned char>;

// A 256-byte BIR header: magic, the date text at byte 74 (at most 42 bytes, NUL padded) and the
// three big-endian fields at bytes 222 to 227.
Bytes birHeader(const std::string& date, unsigned channels, unsigned rate, unsigned sampleType,
                const std::string& magic = std::string("BIR", 4));
// A 256-byte position-tag header: the tag, then the date text at byte 10 (at most 38 bytes).
Bytes tagHeader(const std::string& tag, const std::string& date);
// Appends 16-bit big-endian samples.
void appendBigEndian(Bytes& bytes, const std::vector<uint16_t>& values);
// A small BIR file: one channel at 8000 Hz from 2003-02-14 12:34:56.78 UTC, four 16-bit samples
// that read -32768, 0, 32767 and 7232.
Bytes shortBirFile();

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
bool exists(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& directory);

} // namespace fixtures
