// Opening HaruII files of both header variants: record values or the failure text, case by case.
#include "haru.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

using fixtures::Bytes;

// Feeds built header bytes to haruOpenForRead and checks the record it fills or the failure text
// it returns. The helpers build a header and add or cut bytes, openBytes puts the result in a file
// and opens it, and one table of cases pairs such bytes with the outcome. The failure texts are
// global variables that can be changed, so the tests compare with what a variable holds at the
// time of the check. Files past 4 GiB have a test of their own, which stretches a bare header into
// a sparse file.
struct Expected {
    double startTime;
    double sampleRate;
    uint32_t channels;
    int32_t sampleSize;
    uint32_t frames;
};

// A failure row gives the address of a message variable and can leave expected out; a success row
// has a null message and is compared with expected.
struct ReaderCase {
    const char* name;
    Bytes bytes;
    const char* const* message; // the message variable expected, or null for success
    Expected expected = {};
};

// The header comes by value, so the caller's bytes stay as they are. The tests count the added
// bytes but do not check their value.
Bytes withData(Bytes header, size_t dataBytes) {
    header.resize(header.size() + dataBytes, 0x80);
    return header;
}

Bytes truncated(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// The defaults give 100 frames: 200 bytes of one channel at 2 bytes a sample, at 1000 Hz.
Bytes bir(const std::string& date, unsigned channels = 1, unsigned type = 2, size_t data = 200) {
    return withData(fixtures::birHeader(date, channels, 1000, type), data);
}

// Tag samples take one byte, so the 100 bytes are 100 frames. The stars in the date stand in the
// place of the hundredths and read as zero.
Bytes tag(const std::string& tagText, const std::string& date = "99 045:12:34:56:**",
          size_t data = 100) {
    return withData(fixtures::tagHeader(tagText, date), data);
}

// Opens the bytes as a file and runs the read operation on a fresh record, as the host does.
const char* openBytes(const Bytes& bytes, SOUNDFILE& sf, const fixtures::TempDir& dir) {
    const std::string path = dir.file("case.dat");
    fixtures::writeFile(path, bytes);
    sf.fd = ::open(path.c_str(), O_RDONLY);
    // One byte more than is read, so the text ends in a null even with a full header. A short file
    // ends it after the bytes that were there, and a failed read, with got at -1, gives an empty
    // text.
    char header[257] = {};
    const ssize_t got = ::read(sf.fd, header, 256);
    header[got > 0 ? got : 0] = '\0';
    return haruOpenForRead(&sf, header);
}

// Times are seconds since 1970. For 103 045:12:34:56:78, the start of 2003 is 1041379200; 44 days
// add 3801600 and the clock time 45296, which gives 1045226096, and the last field adds 0.78. In
// the minus shape the sign belongs to the day: 99-045 is day -45 of 1999. Years -1 and 99 give the
// same time, since a year below 70 is added to 2000. Year 69 is refused because 2069 lies past the
// last second a signed 32-bit time can hold.
const std::vector<ReaderCase>& cases() {
    // The long numbers are chosen to look valid if they wrapped: 4294967399 is 2 to the 32nd plus
    // 103. Frames are whole ones, so 201 bytes of two 8-bit channels give 100 and the odd byte is
    // dropped. A bad date is reported before the missing bytes of a file cut at 200.
    static const std::vector<ReaderCase> all = {
        // The two worked examples.
        {"bir 2003",
         bir("103 045:12:34:56:78", 1, 2, 2000),
         nullptr,
         {1045226096.78, 1000, 1, 2, 1000}},
        {"tag stars", tag("H0145N125W"), nullptr, {918995696.0, 100, 1, 1, 100}},
        // Sample rate of tag files from the longitude.
        {"tag 80W", tag("H0145N080W"), nullptr, {918995696.0, 100, 1, 1, 100}},
        {"tag 79W", tag("H0145N079W"), nullptr, {918995696.0, 112, 1, 1, 100}},
        {"tag east",
         tag("h0145s125e", "99 045:12:34:56:78"),
         nullptr,
         {918995696.78, 112, 1, 1, 100}},
        // Years: 70 to 99 are the 1900s, below 70 the 2000s, 100 and more count from 1900.
        {"year 84", bir("84 045:12:34:56:78"), nullptr, {445610096.78, 1000, 1, 2, 100}},
        {"year 85", bir("85 045:12:34:56:00"), nullptr, {477232496.0, 1000, 1, 2, 100}},
        {"year 70", bir("70 045:12:34:56:00"), nullptr, {3846896.0, 1000, 1, 2, 100}},
        {"year -1", bir("-1 045:12:34:56:00"), nullptr, {918995696.0, 1000, 1, 2, 100}},
        {"last second", bir("138 019:03:14:07:99"), nullptr, {2147483647.99, 1000, 1, 2, 100}},
        {"year 69", bir("69 045:00:00:00:00"), &STR_BAD_DATE},
        {"year 170", bir("170 045:12:34:56:78"), &STR_BAD_DATE},
        {"past 2038", bir("138 019:03:14:08:00"), &STR_BAD_DATE},
        // The three shapes of the date text.
        {"Y shape", bir("99Y045:12:34:56:78"), nullptr, {918995696.78, 1000, 1, 2, 100}},
        {"minus shape", bir("99-045:12:34:56:78"), nullptr, {911219696.78, 1000, 1, 2, 100}},
        {"slash", bir("99/045:12:34:56:78"), &STR_BAD_DATE},
        {"Y with stars", bir("99Y045:12:34:56:**"), &STR_BAD_DATE},
        {"one star", bir("99 045:12:34:56:*"), &STR_BAD_DATE},
        {"day 0", bir("103 000:00:00:00:00"), nullptr, {1041292800.0, 1000, 1, 2, 100}},
        // Fields carry into the next as the host's time conversion carries them, within the
        // sizes of the date text's fields; numbers beyond them (which scanf would wrap or clamp
        // into an int) are no date.
        {"hour 25", bir("103 045:25:00:00:00"), nullptr, {1045270800.0, 1000, 1, 2, 100}},
        {"day 999", bir("99 999:00:00:00:00"), nullptr, {1001376000.0, 1000, 1, 2, 100}},
        {"leading zeros",
         bir("000103 0045:012:34:56:78"),
         nullptr,
         {1045226096.78, 1000, 1, 2, 100}},
        {"year past int", bir("4294967399 045:12:34:56:78"), &STR_BAD_DATE},
        {"year past long", bir("99999999999999999999 045:12:34:56:78"), &STR_BAD_DATE},
        {"year 1000", bir("1000 045:12:34:56:78"), &STR_BAD_DATE},
        {"day past int", bir("103 4294967341:12:34:56:78"), &STR_BAD_DATE},
        {"day -1000", bir("103-1000:12:34:56:78"), &STR_BAD_DATE},
        {"hour 100", bir("103 045:100:34:56:78"), &STR_BAD_DATE},
        {"minute past int", bir("103 045:12:4294967330:56:78"), &STR_BAD_DATE},
        {"second -100", bir("103 045:12:34:-100:78"), &STR_BAD_DATE},
        {"tag year past int", tag("H0145N125W", "4294967395 045:12:34:56:**"), &STR_BAD_DATE},
        // Header fields and sizes.
        {"8-bit bir",
         bir("103 045:12:34:56:78", 2, 0, 201),
         nullptr,
         {1045226096.78, 1000, 2, 1, 100}},
        {"456 bytes",
         bir("103 045:12:34:56:78", 1, 2, 200),
         nullptr,
         {1045226096.78, 1000, 1, 2, 100}},
        {"type 1", bir("103 045:12:34:56:78", 1, 1), &STR_UNKNOWN_SAMPLETYPE},
        {"no channels", bir("103 045:12:34:56:78", 0), &STR_NO_CHANNELS},
        {"BIRX", withData(fixtures::birHeader("103 045:12:34:56:78", 1, 1000, 2, "BIRX"), 10),
         &STR_NOT_HARU_II},
        {"lower magic",
         withData(fixtures::birHeader("103 045:12:34:56:78", 1, 1000, 2, std::string("bir\0", 4)),
                  20),
         nullptr,
         {1045226096.78, 1000, 1, 2, 10}},
        // Truncation: the date area, the binary fields, the header itself.
        {"bir 100 bytes", truncated(bir("103 045:12:34:56:78"), 100), &STR_UNEXPECTED_EOF},
        {"bir 200 bytes", truncated(bir("103 045:12:34:56:78"), 200), &STR_UNEXPECTED_EOF},
        {"bad date 200 bytes", truncated(bir("nonsense"), 200), &STR_BAD_DATE},
        {"header only",
         truncated(bir("103 045:12:34:56:78"), 256),
         nullptr,
         {1045226096.78, 1000, 1, 2, 0}},
        {"tag 47 bytes", truncated(tag("H0145N125W"), 47), &STR_UNEXPECTED_EOF},
        {"tag 100 bytes", truncated(tag("H0145N125W"), 100), &STR_UNEXPECTED_EOF},
    };
    return all;
}

TEST(HeaderReader, OpensOrFailsCaseByCase) {
    fixtures::TempDir dir;
    for (const ReaderCase& c : cases()) {
        SOUNDFILE sf;
        const char* error = openBytes(c.bytes, sf, dir);
        // Expected after a failure too, so it is checked before the outcome is looked at.
        EXPECT_EQ(sf.swapBytes, 1) << c.name;
        if (c.message) {
            // On two char pointers EXPECT_EQ compares addresses, so another text with the same
            // words would not pass.
            EXPECT_EQ(error, *c.message) << c.name << ": " << (error ? error : "(success)");
        } else if (error) {
            ADD_FAILURE() << c.name << ": " << error;
        } else {
            EXPECT_DOUBLE_EQ(sf.startTime, c.expected.startTime) << c.name;
            EXPECT_EQ(sf.sampleRate, c.expected.sampleRate) << c.name;
            EXPECT_EQ(sf.nChannels, c.expected.channels) << c.name;
            EXPECT_EQ(sf.sampleSize, c.expected.sampleSize) << c.name;
            EXPECT_EQ(sf.dataOffset, 256u) << c.name;
            EXPECT_EQ(sf.nFrames, c.expected.frames) << c.name;
            EXPECT_EQ(sf.unsignedSamples, 1) << c.name;
            EXPECT_EQ(sf.floatSamples, 0) << c.name;
        }
        ::close(sf.fd);
    }
}

// The table allows a few units in the last place through EXPECT_DOUBLE_EQ; here the time must
// match to the last bit.
TEST(HeaderReader, WorkedExampleIsExact) {
    fixtures::TempDir dir;
    SOUNDFILE sf;
    ASSERT_EQ(openBytes(bir("103 045:12:34:56:78", 1, 2, 2000), sf, dir), nullptr);
    EXPECT_EQ(sf.startTime, 1045226096.78); // the double nearest the decimal value
    ::close(sf.fd);
}

// No file is opened for this record, so the answer has to come from the null header alone.
TEST(HeaderReader, NullHeaderIsNotHaru) {
    SOUNDFILE sf;
    EXPECT_EQ(haruOpenForRead(&sf, nullptr), STR_NOT_HARU_II);
}

// The text is changed and put back within the test, as later cases read the same variable.
// EXPECT_STREQ goes on after a mismatch, so the old text is restored in that case too.
TEST(HeaderReader, FailureReturnsTheVariablesCurrentText) {
    fixtures::TempDir dir;
    const char* saved = STR_BAD_DATE;
    STR_BAD_DATE = "date? what date?";
    SOUNDFILE sf;
    EXPECT_STREQ(openBytes(bir("99/045:12:34:56:78"), sf, dir), "date? what date?");
    STR_BAD_DATE = saved;
    ::close(sf.fd);
}

} // namespace

namespace {

// Sparse files past 4 GiB: the frame count comes from the full size, or a clear failure where
// the record's 32-bit count cannot hold it.
TEST(HeaderReader, CountsFramesOfFilesPastFourGibibytes) {
    fixtures::TempDir dir;
    struct Case {
        fixtures::Bytes header;
        uint64_t dataBytes;
        const char* const* message;
        uint32_t frames;
    };
    // The first file has 5 GiB and one byte of 2-byte samples, which makes 2684354560 frames: more
    // bytes than 32 bits can count, but not more frames. At one byte a frame, 2 to the 32nd bytes
    // is one frame too many, and one byte less is the largest count that fits.
    const Case cases[] = {
        {fixtures::birHeader("103 045:12:34:56:78", 1, 1000, 2), (uint64_t{5} << 30) + 1, nullptr,
         static_cast<uint32_t>(((uint64_t{5} << 30) + 1) / 2)},
        {fixtures::tagHeader("H0145N125W", "99 045:12:34:56:78"), uint64_t{1} << 32,
         &STR_TOO_MANY_FRAMES, 0},
        {fixtures::tagHeader("H0145N125W", "99 045:12:34:56:78"), (uint64_t{1} << 32) - 1, nullptr,
         UINT32_MAX},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("big.dat");
        fixtures::writeFile(path, c.header);
        SOUNDFILE sf;
        sf.fd = ::open(path.c_str(), O_RDWR);
        // Lengthening the file leaves a hole that takes almost no disk space where the file system
        // allows it; elsewhere the whole test is skipped. It needs the descriptor open for
        // writing.
        if (::ftruncate(sf.fd, static_cast<off_t>(256 + c.dataBytes)) != 0)
            GTEST_SKIP() << "no sparse files here";
        char header[257] = {};
        // pread leaves the file position at the start, whereas openBytes hands over a descriptor
        // that has moved past the header.
        ASSERT_EQ(::pread(sf.fd, header, 256, 0), 256);
        const char* error = haruOpenForRead(&sf, header);
        if (c.message) {
            EXPECT_EQ(error, *c.message);
        } else {
            ASSERT_EQ(error, nullptr) << error;
            EXPECT_EQ(sf.nFrames, c.frames);
        }
        ::close(sf.fd);
    }
}

} // namespace
