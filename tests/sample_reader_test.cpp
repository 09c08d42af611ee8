// Reading samples: the re-centring pass and the read operation over the host's standard read.
#include "haru.h"
#include "recentre.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace {

// Every version the processor runs (and the one recentre() picks), over lengths that leave each
// remainder after whole blocks of 16 and starts at every alignment within a 32-byte line.
TEST(Recentre, EveryVersionReducesEveryValueExactlyOnce) {
    std::vector<haru::RecentreVersion> versions = haru::recentreVersions();
    ASSERT_FALSE(versions.empty());
    // recentre() has the same signature as the versions in the list, so it goes through the same
    // checks under a name of its own.
    versions.push_back({"picked", haru::recentre});
    for (const haru::RecentreVersion& version : versions)
        for (unsigned long n :
             {0ul, 1ul, 7ul, 8ul, 15ul, 16ul, 17ul, 31ul, 32ul, 33ul, 47ul, 1000ul})
            for (unsigned long offset = 0; offset < 8; ++offset) {
                // There are offset values before the range and one after it, which show a version
                // that writes outside its n values. For n 16 and offset 3 that is 20 values, of
                // which 3 to 18 may change.
                std::vector<float> v(n + offset + 1);
                std::iota(v.begin(), v.end(), 40000.0f);
                const std::vector<float> before = v;
                version.run(v.data() + offset, n);
                for (unsigned long i = 0; i < v.size(); ++i) {
                    const bool inside = i >= offset && i < offset + n;
                    // The comparison can be exact: values near 40000 and their difference from
                    // 32768 are whole numbers that a float holds without rounding. A value reduced
                    // twice would be off by another 32768.
                    ASSERT_EQ(v[i], inside ? before[i] - 32768.0f : before[i])
                        << version.name << ", n " << n << ", offset " << offset << ", value " << i;
                }
            }
}

TEST(Recentre, StoredRangeEndsAndMiddle) {
    struct Case {
        float delivered, recentred;
    };
    const Case cases[] = {{32768.0f, 0.0f}, {0.0f, -32768.0f}, {65535.0f, 32767.0f}};
    for (const haru::RecentreVersion& version : haru::recentreVersions()) {
        // 35 values: the cases meet both the whole blocks and the rest.
        std::vector<float> v(35);
        // 35 is two blocks of 16 and a rest of 3. The rest, values 32 to 34, meets cases 2, 0 and
        // 1, so each case is also tried there.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = cases[i % 3].delivered;
        version.run(v.data(), v.size());
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_EQ(v[i], cases[i % 3].recentred) << version.name << ", value " << i;
    }
}

// A four-channel file of 16-bit samples whose channel c, frame f stores 1000 * c + f.
class FourChannels : public ::testing::Test {
  protected:
    void SetUp() override {
        fixtures::Bytes bytes = fixtures::birHeader("103 045:12:34:56:78", 4, 1000, 2);
        std::vector<uint16_t> samples;
        // The file is interleaved: the four channels of frame 0 come first, then those of frame 1,
        // which are 1, 1001, 2001 and 3001. A stored value therefore names its own channel and
        // frame.
        for (unsigned f = 0; f < kFrames; ++f)
            for (unsigned c = 0; c < 4; ++c)
                samples.push_back(static_cast<uint16_t>(1000 * c + f));
        fixtures::appendBigEndian(bytes, samples);
        fixtures::writeFile(dir.file("four.dat"), bytes);
        sf.fd = ::open(dir.file("four.dat").c_str(), O_RDONLY);
        // The operations return null on success and a message otherwise. A fatal failure in SetUp
        // keeps the test body from running on a file that did not open.
        ASSERT_EQ(haruOpenForRead(&sf, "BIR"), nullptr);
        ASSERT_EQ(sf.nFrames, kFrames);
    }
    void TearDown() override { ::close(sf.fd); }

    static constexpr unsigned kFrames = 150;
    fixtures::TempDir dir;
    SOUNDFILE sf;
};

TEST_F(FourChannels, SelectedChannelsFillTheirBlocksReCentred) {
    // Only the selected channels get a block, and the blocks are packed: channel 2 fills the
    // second one, from element 100, not the third.
    const unsigned char select[] = {1, 0, 1, 0};
    std::copy(std::begin(select), std::end(select), sf.chanSelect);
    for (unsigned long count : {0ul, 16ul, 17ul, 100ul}) {
        // A read moves the position on, so each count has to start from frame 0 again.
        ASSERT_EQ(sfStandardSeekSample(&sf, 0), nullptr);
        // 7 marks elements that no read may touch: the rest of each block beyond count, and the
        // whole third block. Re-centred samples here are all below -30000, so none can be mistaken
        // for it.
        std::vector<float> buf(300, 7.0f);
        ASSERT_EQ(haruRead(&sf, count, buf.data(), 100), nullptr) << count;
        for (size_t i = 0; i < buf.size(); ++i) {
            float expected = 7.0f;
            if (i < count) expected = static_cast<float>(i) - 32768.0f; // channel 0
            if (i >= 100 && i < 100 + count)
                expected = static_cast<float>(2000 + i - 100) - 32768.0f; // channel 2
            ASSERT_EQ(buf[i], expected) << "count " << count << ", element " << i;
        }
    }
}

TEST_F(FourChannels, ReadsContinueAndStopAtTheEnd) {
    std::vector<float> buf(4 * kFrames);
    ASSERT_EQ(sfStandardSeekSample(&sf, 140), nullptr);
    ASSERT_EQ(haruRead(&sf, 5, buf.data(), 10), nullptr);
    EXPECT_EQ(buf[0], 140.0f - 32768.0f);
    // With a stride of 10, channel 3 starts at element 30, and its fifth frame is 144, stored as
    // 3144.
    EXPECT_EQ(buf[30 + 4], 3144.0f - 32768.0f);
    std::vector<float> untouched(buf);
    const char* error = haruRead(&sf, 6, buf.data(), 10);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "Cannot read 6 frames at frame 145: only 5 frames remain in the file.");
    EXPECT_EQ(buf, untouched); // a failing standard read leaves the buffer alone
    // The refused read did not move the position either: the 5 frames from 145 on are still there
    // to be read.
    EXPECT_EQ(haruRead(&sf, 5, buf.data(), 10), nullptr);
    EXPECT_NE(sfStandardSeekSample(&sf, kFrames + 1), nullptr);
    EXPECT_NE(sfStandardSeekSample(&sf, -1), nullptr);
}

TEST(SampleReader, EightBitSamplesCentreLikeSixteenBit) {
    fixtures::TempDir dir;
    fixtures::Bytes bytes = fixtures::tagHeader("H0145N125W", "99 045:12:34:56:**");
    for (unsigned v : {0u, 1u, 128u, 255u})
        bytes.push_back(static_cast<unsigned char>(v));
    fixtures::writeFile(dir.file("tag.dat"), bytes);
    SOUNDFILE sf;
    sf.fd = ::open(dir.file("tag.dat").c_str(), O_RDONLY);
    ASSERT_EQ(haruOpenForRead(&sf, "H0145N125W"), nullptr);
    float buf[4];
    ASSERT_EQ(haruRead(&sf, 4, buf, 4), nullptr);
    // An 8-bit value v comes out as v * 256 - 32768, so 128 lands on 0 as the 16-bit middle does.
    // The top, 255, gives 65280 - 32768 = 32512 and not 32767.
    EXPECT_EQ(buf[0], -32768.0f);
    EXPECT_EQ(buf[1], -32512.0f);
    EXPECT_EQ(buf[2], 0.0f);
    EXPECT_EQ(buf[3], 32512.0f);
    ::close(sf.fd);
}

} // namespace
