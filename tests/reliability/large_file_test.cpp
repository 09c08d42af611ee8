// Sparse files past 4 GiB: the frame count the file really holds, or the module's text where a
// 32-bit count cannot hold it, and seeks near the end that read the right frame.
#include "module.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fixtures::Bytes;

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kMostAllocated = uint64_t{64} << 20; // more than this: not stored sparsely

struct BigFile {
    const char* name;
    Bytes header;
    uint64_t dataBytes;
    uint32_t frameBytes;
    const char* message; // the module text expected, or null when the file opens
};

// Writes the header, sizes the file without storing its zeros and puts `lastFrame` at the last
// whole frame. False when the file system cannot hold the file sparsely.
bool makeSparse(const std::string& path, const BigFile& f, const Bytes& lastFrame) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const uint64_t frames = f.dataBytes / f.frameBytes;
    const off_t last = static_cast<off_t>(256 + (frames - 1) * f.frameBytes);
    struct stat info {};
    const bool ok = ::pwrite(fd, f.header.data(), f.header.size(), 0) == 256 &&
                    ::ftruncate(fd, static_cast<off_t>(256 + f.dataBytes)) == 0 &&
                    ::pwrite(fd, lastFrame.data(), lastFrame.size(), last) ==
                        static_cast<ssize_t>(lastFrame.size()) &&
                    ::fstat(fd, &info) == 0 &&
                    static_cast<uint64_t>(info.st_blocks) * 512 < kMostAllocated;
    ::close(fd);
    if (!ok) ::unlink(path.c_str());
    return ok;
}

TEST(LargeFiles, CountFramesAndSeekNearTheEnd) {
    const SOUNDFILETYPE* haru = reliability::haruModule();
    ASSERT_NE(haru, nullptr);
    fixtures::TempDir dir;
    const std::string date = "103 045:12:34:56:78";
    const BigFile files[] = {
        {"2 channels of 16 bits, 5 GiB + 3", fixtures::birHeader(date, 2, 1000, 2), 5 * kGiB + 3, 4,
         nullptr},
        {"1 channel of bytes, 4 GiB - 1", fixtures::tagHeader("H0145N125W", "99 045:12:34:56:78"),
         4 * kGiB - 1, 1, nullptr},
        {"1 channel of bytes, 4 GiB + 256", fixtures::birHeader(date, 1, 1000, 0), 4 * kGiB + 256,
         1, "STR_TOO_MANY_FRAMES"},
    };
    const Bytes lastFrame = {0x12, 0x34, 0xAB, 0xCD};
    for (const BigFile& f : files) {
        const std::string path = dir.file("big.dat");
        const Bytes last(lastFrame.begin(), lastFrame.begin() + f.frameBytes);
        if (!makeSparse(path, f, last)) GTEST_SKIP() << "the file system refuses sparse files";
        std::string error;
        SOUNDFILE* sf = sfOpen(path, &error);
        if (f.message) {
            EXPECT_EQ(sf, nullptr) << f.name;
            EXPECT_EQ(error, reliability::moduleText(f.message)) << f.name;
            if (sf) sfDiscard(sf);
            continue;
        }
        ASSERT_NE(sf, nullptr) << f.name << ": " << error;
        const uint64_t frames = f.dataBytes / f.frameBytes;
        EXPECT_EQ(sf->nFrames, frames) << f.name;
        // The two frames before the last are zeros; the last holds the pattern.
        float v[4] = {};
        ASSERT_TRUE(sfSeek(sf, static_cast<int64_t>(frames - 2), &error))
            << f.name << ": " << error;
        ASSERT_TRUE(sfRead(sf, 2, v, 2, &error)) << f.name << ": " << error;
        EXPECT_EQ(v[0], -32768) << f.name;
        EXPECT_EQ(v[1], f.frameBytes == 4 ? 0x1234 - 32768 : 0x12 * 256 - 32768) << f.name;
        if (f.frameBytes == 4) {
            EXPECT_EQ(v[2], -32768) << f.name;
            EXPECT_EQ(v[3], 0xABCD - 32768) << f.name;
        }
        EXPECT_FALSE(sfRead(sf, 1, v, 1, &error)) << f.name;
        EXPECT_EQ(sfTell(sf), static_cast<int64_t>(frames)) << f.name;
        EXPECT_TRUE(sfClose(sf, &error)) << f.name << ": " << error;
        ::unlink(path.c_str());
    }
}

} // namespace
