// Creating HaruII files: the BIR header byte by byte, short writes, and values a header cannot
// carry.
#include "haru.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using fixtures::Bytes;

// The outcome of one header write: the returned error, null on success, and the bytes the file
// then held. Keeping both lets a test tell a refusal that left the file empty from one that came
// after output had begun.
struct Written {
    const char* error;
    Bytes bytes;
};

// Gives the writer an already open descriptor and the three values it must encode, then closes the
// file before reading it back. The temporary directory is a local, so it outlives the read in the
// return statement.
Written writeHeader(double startTime, double rate, uint32_t channels) {
    fixtures::TempDir dir;
    const std::string path = dir.file("new.dat");
    SOUNDFILE sf;
    sf.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    sf.startTime = startTime;
    sf.sampleRate = rate;
    sf.nChannels = channels;
    const char* error = haruOpenForWrite(&sf);
    // These checks also run for refused values, so the writer has to settle the three fields
    // whether or not it accepts the header.
    EXPECT_EQ(sf.swapBytes, 1);
    EXPECT_EQ(sf.unsignedSamples, 1);
    EXPECT_EQ(sf.sampleSize, 2);
    ::close(sf.fd);
    return {error, fixtures::readFile(path)};
}

// The explicit length keeps NUL bytes inside the range, which a plain C string would cut off. The
// range must lie within the buffer.
std::string text(const Bytes& b, size_t from, size_t length) {
    return std::string(reinterpret_cast<const char*>(b.data()) + from, length);
}

TEST(HeaderWriter, WritesTheBirLayout) {
    struct Case {
        double startTime, rate;
        uint32_t channels;
        std::string date; // bytes 74 to 115
        unsigned rateField;
    };
    // The year is written as years since 1900, so 2003 gives 103 and 1999 gives 99. The second
    // stamp starts at byte 94 either way: a two-digit year leaves a space after the first stamp
    // and a NUL at the end, hence the explicit length of 42. Rates round to the nearest integer
    // with halves going up: 99.5 gives 100 and 0.5 gives 1.
    const Case cases[] = {
        {1045226096.78, 1000.0, 1, std::string("103 045:12:34:56:780103 045:12:34:56:7800\n"),
         1000},
        {918995696.78, 99.5, 3, std::string("99 045:12:34:56:780 99 045:12:34:56:7800\n\0", 42),
         100},
        // A fraction that rounds up to a whole second carries into the seconds.
        {1045226096.996, 65535.4, 65535, std::string("103 045:12:34:57:000103 045:12:34:57:0000\n"),
         65535},
        {0.0, 0.5, 1, std::string("70 001:00:00:00:000 70 001:00:00:00:0000\n\0", 42), 1},
        {2147483647.99, 8000, 2, std::string("138 019:03:14:07:990138 019:03:14:07:9900\n"), 8000},
    };
    for (const Case& c : cases) {
        const Written w = writeHeader(c.startTime, c.rate, c.channels);
        ASSERT_EQ(w.error, nullptr);
        ASSERT_EQ(w.bytes.size(), 256u);
        EXPECT_EQ(text(w.bytes, 0, 4), std::string("BIR\0", 4));
        EXPECT_EQ(text(w.bytes, 74, 42), c.date) << c.startTime;
        // The 16-bit fields are big-endian, so 3 channels are 00 03 and a rate of 100 is 00 64.
        // The last pair is the sample size of 2.
        const unsigned char fields[] = {static_cast<unsigned char>(c.channels >> 8),
                                        static_cast<unsigned char>(c.channels),
                                        static_cast<unsigned char>(c.rateField >> 8),
                                        static_cast<unsigned char>(c.rateField),
                                        0,
                                        2};
        EXPECT_EQ(0, std::memcmp(w.bytes.data() + 222, fields, 6)) << c.startTime;
        for (size_t i = 4; i < 256; ++i) {
            if (i < 74 || (i >= 116 && i < 222) || i >= 228) {
                ASSERT_EQ(w.bytes[i], 0) << "byte " << i;
            }
        }
    }
}

TEST(HeaderWriter, RefusesValuesTheHeaderCannotCarryBeforeWriting) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double startTime, rate;
        uint32_t channels;
        bool ok;
    };
    // Limits apply after rounding. Times round to hundredths, so -0.006 becomes -0.01 and is
    // refused, while 2147483647.994 becomes .99 and still fits. Rates must round to 1 through
    // 65535: 0.49 gives 0 and 65535.5 gives 65536, both refused.
    const Case cases[] = {
        {-0.004, 1000, 1, true}, // rounds to 1970-01-01 00:00:00.00
        {-0.006, 1000, 1, false},       {-1e12, 1000, 1, false},   {2147483647.994, 1000, 1, true},
        {2147483648.0, 1000, 1, false}, {nan, 1000, 1, false},     {inf, 1000, 1, false},
        {1e9, 1000, 0, false},          {1e9, 1000, 65536, false}, {1e9, 0.49, 1, false},
        {1e9, 65535.49, 1, true},       {1e9, 65535.5, 1, false},  {1e9, -3, 1, false},
        {1e9, nan, 1, false},           {1e9, inf, 1, false},
    };
    for (const Case& c : cases) {
        const Written w = writeHeader(c.startTime, c.rate, c.channels);
        if (c.ok) {
            EXPECT_EQ(w.error, nullptr) << c.startTime << " " << c.rate << " " << c.channels;
        } else {
            // This compares pointers, not text, so the writer must return this very constant.
            EXPECT_EQ(w.error, STR_OUT_OF_RANGE)
                << c.startTime << " " << c.rate << " " << c.channels;
            EXPECT_TRUE(w.bytes.empty()) << c.startTime << " " << c.rate << " " << c.channels;
        }
    }
}

// Runs the header writer in a child whose file size limit makes writes fall short for real.
TEST(HeaderWriter, ShortWriteReturnsCantWriteAndStops) {
    fixtures::TempDir dir;
    const std::string path = dir.file("short.dat");
    // The file size limit applies to a whole process, so it is set in a child and the test runner
    // keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Crossing the limit raises SIGXFSZ, which would kill the child by default. With the
        // signal ignored, the write reports a short count or an error instead.
        const rlimit limit{150, 150}; // inside the zero run after the date area
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SOUNDFILE sf;
        sf.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        sf.startTime = 1045226096.78;
        sf.sampleRate = 1000;
        sf.nChannels = 1;
        // The child reports through its exit status and leaves with _exit, so it runs neither the
        // runner's exit handlers nor the destructor of the directory the parent still needs.
        const char* error = haruOpenForWrite(&sf);
        ::_exit(error == STR_CANT_WRITE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer did not return STR_CANT_WRITE";
    const Bytes bytes = fixtures::readFile(path);
    ASSERT_EQ(bytes.size(), 150u); // the 16-bit fields at 222 were never reached
    EXPECT_EQ(text(bytes, 0, 4), std::string("BIR\0", 4));
    EXPECT_EQ(text(bytes, 74, 42), "103 045:12:34:56:780103 045:12:34:56:7800\n");
}

} // namespace
