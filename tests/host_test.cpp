// The host libraries' own behaviour: UTC time conversion, file sizes, the application API's
// failure texts, and recordings read from byte sources.
#include "haru.h"
#include "kavtone/kavtone.h"
#include "orvexa/orvexa.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Converts the year alone; months count from 0 and out-of-range values pass through unchanged,
// since normalising them is the job of the function under test.
struct tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_wday = 5; // ignored
    // Day 300 fits none of the dates below, so a conversion that relied on it would give wrong
    // seconds.
    t.tm_yday = 300;
    return t;
}

TEST(Orvexa, MktimeIsUtcNormalisesAndReportsOverflow) {
    struct Case {
        struct tm t;
        int32_t seconds;
        bool overflow;
    };
    // Each limit of the 32-bit range is paired with the second just beyond it. In the case with
    // hour 25 and second -1, midnight on 1 January 2003 is 1041379200; adding 90000 and taking
    // away 1 gives 1041469199.
    const Case cases[] = {
        {brokenDown(2003, 0, 45, 12, 34, 56), 1045226096, false}, // month 0, day 45
        {brokenDown(1970, 0, 1, 0, 0, 0), 0, false},
        {brokenDown(1969, 11, 31, 23, 59, 59), -1, false},
        {brokenDown(2038, 0, 19, 3, 14, 7), INT32_MAX, false},
        {brokenDown(2038, 0, 19, 3, 14, 8), -1, true},
        {brokenDown(1901, 11, 13, 20, 45, 52), INT32_MIN, false},
        {brokenDown(1901, 11, 13, 20, 45, 51), -1, true},
        {brokenDown(2003, 0, 1, 25, 0, -1), 1041469199, false}, // hour 25, second -1
        {brokenDown(2070, 0, 1, 0, 0, 0), -1, true},
    };
    // Taken by value because gMktime writes the normalised date back into its argument.
    for (Case c : cases) {
        // A result of -1 is both the failure value and the valid second before 1970, so errno has
        // to tell them apart. The marker 1234 shows that success leaves errno alone.
        errno = 1234;
        const int32_t got = gMktime(&c.t);
        EXPECT_EQ(got, c.seconds);
        EXPECT_EQ(errno, c.overflow ? EOVERFLOW : 1234) << c.seconds;
    }
    // Day 45 of January is 31 days past 14 February, so the structure comes back with month 1 and
    // day 14.
    struct tm t = brokenDown(2003, 0, 45, 0, 0, 0);
    gMktime(&t);
    EXPECT_EQ(t.tm_mon, 1);
    EXPECT_EQ(t.tm_mday, 14);
}

TEST(Orvexa, FileSizeReportsFilesOfFourGibibytesAndMore) {
    fixtures::TempDir dir;
    const int fd = ::open(dir.file("big").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // This is 5368709123 bytes. A size cut to 32 bits would come out as 1073741827, so the test
    // catches a narrow type anywhere on the way. Extending the file with ftruncate avoids writing
    // that much data.
    const off_t size = (off_t{5} << 30) + 3;
    if (::ftruncate(fd, size) != 0) GTEST_SKIP() << "no sparse files here";
    EXPECT_EQ(gFileSize(fd), static_cast<uint64_t>(size));
    ::close(fd);
}

TEST(Kavtone, ExtensionsAndPatterns) {
    // The extension is what follows the last dot of the last path component. Dots in directory
    // names do not count, nor does a dot that starts the name.
    EXPECT_EQ(sfExtension("/a/b.c/rec.dat"), "dat");
    EXPECT_EQ(sfExtension("rec"), "");
    EXPECT_EQ(sfExtension("dir.x/rec"), "");
    EXPECT_EQ(sfExtension(".hidden"), "");
    EXPECT_EQ(sfExtension("a.tar.017"), "017");
    // A question mark stands for exactly one character, so both shorter and longer extensions
    // fail. Matching is case-sensitive, and a null pattern matches nothing.
    EXPECT_TRUE(sfPatternMatches("0??", "017"));
    EXPECT_FALSE(sfPatternMatches("0??", "01"));
    EXPECT_FALSE(sfPatternMatches("0??", "0171"));
    EXPECT_FALSE(sfPatternMatches("dat", "DAT"));
    EXPECT_FALSE(sfPatternMatches(nullptr, "dat"));
}

TEST(Kavtone, OpeningFailuresSayWhy) {
    fixtures::TempDir dir;
    // One string serves all four calls, so each failure has to replace the previous text rather
    // than add to it.
    std::string error;
    EXPECT_EQ(sfOpen(dir.file("missing.dat"), &error), nullptr);
    EXPECT_EQ(error, "Cannot open the file: No such file or directory");
    EXPECT_EQ(sfOpen(dir.path(), &error), nullptr);
    EXPECT_EQ(error, "Cannot open the file: it is a directory.");
    EXPECT_EQ(sfCreate(dir.file("x.dat"), nullptr, 0, 1000, 1, &error), nullptr);
    EXPECT_EQ(error, "No file type was given for the new file.");
    EXPECT_EQ(sfCreate(dir.file("no/such/dir.dat"), &haruType, 0, 1000, 1, &error), nullptr);
    EXPECT_EQ(error, "Cannot create the file: No such file or directory");
}

// The samples of every channel of the record from its position, `frames` of them, frame by frame.
std::vector<float> readAll(SOUNDFILE* sf, unsigned long frames, std::string* error) {
    const unsigned channels = sf->nChannels;
    // sfRead delivers the channels one after another, and the loop interleaves them. With 2
    // channels and 70000 frames, frame 1 of channel 1 moves from blocks[70001] to out[3].
    std::vector<float> blocks(size_t{frames} * channels), out(blocks.size());
    // The frame count is passed again as the distance between channels in the buffer, which the
    // index below relies on. A failed read gives an empty vector and leaves the reason in error.
    if (!sfRead(sf, frames, blocks.data(), static_cast<long>(frames), error)) return {};
    for (size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            out[f * channels + c] = blocks[c * size_t{frames} + f];
    return out;
}

TEST(Kavtone, ByteSourcesReadAsTheFilesOfTheirBytes) {
    // Neither way of opening below names a type, so the type has to be registered first.
    registerSoundFileType(&haruType);
    fixtures::Bytes bytes = fixtures::birHeader("103 045:12:34:56:78", 2, 1000, 2);
    // A fixed, nonzero seed makes the samples the same on each run; this shift-and-xor generator
    // would stay at zero if it started there.
    uint32_t state = 2463534242u;
    for (int i = 0; i < 400000; ++i) { // 100,000 frames: past the first bytes and the buffer
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        bytes.push_back(static_cast<unsigned char>(state));
    }
    fixtures::TempDir dir;
    fixtures::writeFile(dir.file("a.dat"), bytes);
    // Fails to read past byte `failFrom`, as a connection that drops.
    const auto source = [&](uint64_t failFrom) {
        SfByteSource s;
        s.size = bytes.size();
        // The bytes are captured by reference and must outlive each source, whereas failFrom is
        // copied because the enclosing call has returned by the time a read happens.
        s.readAt = [&bytes, failFrom](void* dst, size_t size, uint64_t offset, std::string* e) {
            // A request that reaches past the limit fails as a whole, even if it starts before it.
            // With UINT64_MAX no request made here fails.
            if (offset + size > failFrom) {
                *e = "the connection was reset";
                return -1L;
            }
            // A request running past the end is shortened to the bytes left, and the caller learns
            // the real count from the return value.
            const size_t n = std::min<size_t>(size, bytes.size() - offset);
            std::memcpy(dst, bytes.data() + offset, n);
            return static_cast<long>(n);
        };
        return s;
    };

    std::string error;
    SOUNDFILE* file = sfOpen(dir.file("a.dat"), &error);
    SOUNDFILE* held = sfOpenSource(source(UINT64_MAX), "", &error); // the bytes alone decide
    ASSERT_NE(file, nullptr) << error;
    ASSERT_NE(held, nullptr) << error;
    EXPECT_EQ(sfTypeOf(held), &haruType);
    EXPECT_EQ(held->nFrames, file->nFrames);
    EXPECT_EQ(held->startTime, file->startTime);
    EXPECT_EQ(readAll(held, 70000, &error), readAll(file, 70000, &error)) << error;
    // Both recordings get the same seek, so the next comparison also covers reading after a move
    // away from the sequential position.
    ASSERT_TRUE(sfSeek(held, 1234, &error) && sfSeek(file, 1234, &error)) << error;
    EXPECT_EQ(readAll(held, 50000, &error), readAll(file, 50000, &error)) << error;
    sfDiscard(file);
    sfDiscard(held);

    // The header lies below the limit, so opening works. Reading 100000 frames of 2 channels at 2
    // bytes needs 400000 bytes and hits the limit on the way.
    held = sfOpenSource(source(300000), "a.dat", &error);
    ASSERT_NE(held, nullptr) << error;
    EXPECT_TRUE(readAll(held, 100000, &error).empty());
    EXPECT_EQ(error, "Cannot read the sound file: the connection was reset");
    sfDiscard(held);
    // Here the first read already fails, so the error arises while opening and has a different
    // prefix from the one for samples.
    EXPECT_EQ(sfOpenSource(source(0), "a.dat", &error), nullptr);
    EXPECT_EQ(error, "Cannot read the file: the connection was reset");
    // A default source has no read function set, which must be reported before an attempt to call
    // it.
    EXPECT_EQ(sfOpenSource(SfByteSource{}, "a.dat", &error), nullptr);
    EXPECT_EQ(error, "The byte source has no way to read its bytes.");
}

} // namespace
