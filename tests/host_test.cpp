// The host libraries' own behaviour: UTC time conversion, file sizes, and the application API's
// failure texts.
#include "haru.h"
#include "kavtone/kavtone.h"
#include "orvexa/orvexa.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_wday = 5; // ignored
    t.tm_yday = 300;
    return t;
}

TEST(Orvexa, MktimeIsUtcNormalisesAndReportsOverflow) {
    struct Case {
        struct tm t;
        int32_t seconds;
        bool overflow;
    };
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
    for (Case c : cases) {
        errno = 1234;
        const int32_t got = gMktime(&c.t);
        EXPECT_EQ(got, c.seconds);
        EXPECT_EQ(errno, c.overflow ? EOVERFLOW : 1234) << c.seconds;
    }
    struct tm t = brokenDown(2003, 0, 45, 0, 0, 0);
    gMktime(&t);
    EXPECT_EQ(t.tm_mon, 1);
    EXPECT_EQ(t.tm_mday, 14);
}

TEST(Orvexa, FileSizeReportsFilesOfFourGibibytesAndMore) {
    fixtures::TempDir dir;
    const int fd = ::open(dir.file("big").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const off_t size = (off_t{5} << 30) + 3;
    if (::ftruncate(fd, size) != 0) GTEST_SKIP() << "no sparse files here";
    EXPECT_EQ(gFileSize(fd), static_cast<uint64_t>(size));
    ::close(fd);
}

TEST(Kavtone, ExtensionsAndPatterns) {
    EXPECT_EQ(sfExtension("/a/b.c/rec.dat"), "dat");
    EXPECT_EQ(sfExtension("rec"), "");
    EXPECT_EQ(sfExtension("dir.x/rec"), "");
    EXPECT_EQ(sfExtension(".hidden"), "");
    EXPECT_EQ(sfExtension("a.tar.017"), "017");
    EXPECT_TRUE(sfPatternMatches("0??", "017"));
    EXPECT_FALSE(sfPatternMatches("0??", "01"));
    EXPECT_FALSE(sfPatternMatches("0??", "0171"));
    EXPECT_FALSE(sfPatternMatches("dat", "DAT"));
    EXPECT_FALSE(sfPatternMatches(nullptr, "dat"));
}

TEST(Kavtone, OpeningFailuresSayWhy) {
    fixtures::TempDir dir;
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

} // namespace
