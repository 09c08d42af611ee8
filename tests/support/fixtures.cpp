/*
 * Builds HaruII files in memory as byte vectors and carries such vectors to and from disk. The
 * header builders start from 256 zero bytes and overwrite fixed fields, so a text shorter than its
 * field stays NUL padded and a longer one is cut; samples are then appended behind the header. A
 * TempDir owns the directory its paths point into, so those paths are good only while it lives.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures {

namespace {
// High byte first, and bits above the sixteenth are dropped: 8000 (0x1F40) is stored as 1F 40.
void put16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}
} // namespace

Bytes birHeader(const std::string& date, unsigned channels, unsigned rate, unsigned sampleType,
                const std::string& magic) {
    Bytes b(256, 0);
    std::memcpy(b.data(), magic.data(), std::min<size_t>(magic.size(), 4));
    std::memcpy(b.data() + 74, date.data(), std::min<size_t>(date.size(), 42));
    put16(b, 222, channels);
    put16(b, 224, rate);
    put16(b, 226, sampleType);
    return b;
}

Bytes shortBirFile() {
    // Year 103 counts from 1900 and day 45 is 31 days of January plus 14, hence 2003-02-14.
    Bytes bir = birHeader("103 045:12:34:56:78", 1, 8000, 2);
    // Stored unsigned with the zero line at 32768, so 40000 reads as 40000 - 32768 = 7232.
    appendBigEndian(bir, {0, 32768, 65535, 40000});
    return bir;
}

Bytes tagHeader(const std::string& tag, const std::string& date) {
    Bytes b(256, 0);
    std::memcpy(b.data(), tag.data(), std::min<size_t>(tag.size(), 10));
    std::memcpy(b.data() + 10, date.data(), std::min<size_t>(date.size(), 38));
    return b;
}

void appendBigEndian(Bytes& bytes, const std::vector<uint16_t>& values) {
    for (uint16_t v : values) {
        bytes.push_back(static_cast<unsigned char>(v >> 8));
        bytes.push_back(static_cast<unsigned char>(v));
    }
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "haru-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, and path_ can be taken
    // only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty result, not an error.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace fixtures
