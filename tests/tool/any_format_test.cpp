// The one-file commands on recordings of other formats: dump, spectrogram and convert read a WAV
// or FLAC as info does, with the values of every sample format on the 16-bit scale, and files
// without a start time still have their frames counted from the start.
#include "run_tool.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

namespace {

using tooltest::haru;

// A file of one channel at 1000 Hz holding `values` (32-bit integers, full scale at 2^31).
void writeOneChannel(const std::string& path, int format, const std::vector<int>& values) {
    SF_INFO info{};
    info.samplerate = 1000;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const auto n = static_cast<sf_count_t>(values.size());
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        std::vector<double> unit; // libsndfile stores integers in a float file unscaled
        for (int v : values)
            unit.push_back(v / 2147483648.0);
        ASSERT_EQ(sf_write_double(f, unit.data(), n), n);
    } else {
        ASSERT_EQ(sf_write_int(f, values.data(), n), n);
    }
    sf_close(f);
}

class AnyFormat : public ::testing::Test {
  protected:
    fixtures::TempDir dir;
};

TEST_F(AnyFormat, DumpPrintsEverySampleFormatOnTheSixteenBitScale) {
    const std::vector<int> values = {0x12345600, -0x7fffff00 - 0x100, 0x100, 0x7fff0000};
    struct Case {
        const char* name;
        int format;
        const char* printed;
    };
    const Case cases[] = {
        // 16-bit samples: the whole numbers; 24-bit ones keep their low 8 bits as 256ths; floats
        // as libsndfile reads them, times 32768.
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "4660\n-32768\n0\n32767\n"},
        {"b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "4660.336\n-32768\n0.00390625\n32767\n"},
        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "4660.336\n-32768\n0.00390625\n32767\n"},
    };
    for (const Case& c : cases) {
        writeOneChannel(dir.file(c.name), c.format, values);
        const auto run = haru({"dump", dir.file(c.name)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.printed) << c.name;
    }
}

TEST_F(AnyFormat, AFileWithoutAStartTimeCountsFromItsFirstFrame) {
    writeOneChannel(dir.file("x.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               std::vector<int>(2000, 0x10000));
    const auto dump =
        haru({"dump", "--time", "--start", "1500", "--frames", "2", dir.file("x.wav")});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, "1.500 1\n1.501 1\n");

    const auto picture =
        haru({"spectrogram", "--start", "+0.5", dir.file("x.wav"), "-o", dir.file("x.png")});
    EXPECT_EQ(picture.status, 0) << picture.err;
    EXPECT_TRUE(fixtures::exists(dir.file("x.png")));
    const auto atTime = haru({"spectrogram", "--start", "2003-02-14T00:00:00Z", dir.file("x.wav"),
                              "-o", dir.file("y.png")});
    EXPECT_EQ(atTime.status, 1);
    EXPECT_NE(atTime.err.find("carries no start time"), std::string::npos) << atTime.err;
}

TEST_F(AnyFormat, ConvertTakesAnyReadableInput) {
    writeOneChannel(dir.file("x.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
               {0x12345600, 0x7fffff00, -0x7fffff00 - 0x100});
    const auto run = haru({"convert", dir.file("x.flac"), dir.file("y.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Rounded to 16 bits; the full-scale values are whole already.
    EXPECT_EQ(haru({"dump", dir.file("y.wav")}).out, "4660\n32767\n-32768\n");
}

} // namespace
