// The host's standard read: every stored layout, channel count, channel selection and length,
// with each instruction set its vector code was built for, against a plain decoding of the bytes.
#include "kavtone/soundfile.h"
#include "support/fixtures.h"
#include "support/simd_targets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

struct Layout {
    int size;
    bool bigEndian, isUnsigned;
};

// The value the standard read delivers for the sample stored at p.
float storedValue(const Layout& layout, const unsigned char* p) {
    if (layout.size == 1) return 256.0f * (layout.isUnsigned ? p[0] : static_cast<int8_t>(p[0]));
    const auto v = static_cast<uint16_t>(layout.bigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
    return layout.isUnsigned ? v : static_cast<int16_t>(v);
}

// A file of `frames` frames of pseudo-random bytes after `offset` bytes of something else, open
// for the standard read.
class RawFile {
  public:
    RawFile(const fixtures::TempDir& dir, const Layout& layout, unsigned channels, uint32_t frames,
            uint32_t offset)
        : layout_(layout), channels_(channels), offset_(offset) {
        bytes_.resize(offset + size_t{frames} * channels * layout.size);
        uint32_t state = 2463534242u + channels * 7 + layout.size;
        for (unsigned char& b : bytes_) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            b = static_cast<unsigned char>(state);
        }
        const std::string path = dir.file("raw" + std::to_string(channels) + ".bin");
        fixtures::writeFile(path, bytes_);
        sf.fd = ::open(path.c_str(), O_RDONLY);
        sf.dataOffset = offset;
        sf.nChannels = channels;
        sf.nFrames = frames;
        sf.sampleSize = layout.size;
        sf.swapBytes = layout.bigEndian;
        sf.unsignedSamples = layout.isUnsigned;
        sf.setStandardParams();
    }
    ~RawFile() { ::close(sf.fd); }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    float expected(uint64_t frame, unsigned channel) const {
        return storedValue(layout_,
                           bytes_.data() + offset_ + (frame * channels_ + channel) * layout_.size);
    }

    SOUNDFILE sf;

  private:
    Layout layout_;
    unsigned channels_;
    uint32_t offset_;
    fixtures::Bytes bytes_;
};

// Reads `count` frames from `start` with the selection and checks every selected channel's block
// and the guard values after it.
void checkRead(RawFile& file, const std::vector<unsigned char>& selection, uint64_t start,
               unsigned long count, const std::string& what) {
    std::copy(selection.begin(), selection.end(), file.sf.chanSelect);
    ASSERT_EQ(sfStandardSeekSample(&file.sf, static_cast<int64_t>(start)), nullptr) << what;
    const long stride = static_cast<long>(count) + 3;
    std::vector<float> buf(selection.size() * static_cast<size_t>(stride), -1.5f);
    ASSERT_EQ(sfStandardRead(&file.sf, count, buf.data(), stride), nullptr) << what;
    size_t block = 0;
    for (unsigned c = 0; c < selection.size(); ++c) {
        if (!selection[c]) continue;
        const float* values = buf.data() + block++ * stride;
        for (unsigned long i = 0; i < count; ++i)
            ASSERT_EQ(values[i], file.expected(start + i, c))
                << what << ", channel " << c << ", frame " << start + i;
        for (long i = static_cast<long>(count); i < stride; ++i)
            ASSERT_EQ(values[i], -1.5f) << what << ", channel " << c << " wrote past its block";
    }
}

const Layout kLayouts[] = {{1, false, true}, {1, false, false}, {2, true, true},
                           {2, true, false}, {2, false, true},  {2, false, false}};

TEST(StandardRead, EveryLayoutChannelCountSelectionAndLengthIsDeliveredAsStored) {
    // Lengths around the vector widths of every instruction set (4, 8, 16 floats), started at
    // several frames so that the samples sit at every alignment in the buffer; samples from an
    // even and from an odd offset in the file.
    const unsigned long counts[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 65, 200};
    const uint64_t starts[] = {0, 1, 3};
    fixtures::TempDir dir;
    fixtures::forEachSimdTarget([&](const char* target) {
        for (const uint32_t offset : {2u, 3u})
            for (const Layout& layout : kLayouts)
                for (unsigned channels = 1; channels <= 5; ++channels) {
                    RawFile file(dir, layout, channels, 300, offset);
                    // All channels, each one alone, and the first with the last.
                    std::vector<std::vector<unsigned char>> selections{
                        std::vector<unsigned char>(channels, 1)};
                    for (unsigned c = 0; c < channels && channels > 1; ++c) {
                        selections.emplace_back(channels, 0);
                        selections.back()[c] = 1;
                    }
                    if (channels > 2) {
                        selections.emplace_back(channels, 0);
                        selections.back().front() = selections.back().back() = 1;
                    }
                    for (const auto& selection : selections)
                        for (const uint64_t start : starts)
                            for (const unsigned long count : counts) {
                                const std::string what =
                                    std::string(target) + ", " + std::to_string(layout.size) +
                                    "-byte " + (layout.bigEndian ? "big-endian " : "") +
                                    (layout.isUnsigned ? "unsigned" : "signed") + ", " +
                                    std::to_string(channels) + " channels from byte " +
                                    std::to_string(offset) + ", " + std::to_string(count) +
                                    " frames from " + std::to_string(start);
                                checkRead(file, selection, start, count, what);
                            }
                }
    });
}

// Frames that straddle the refills of the read buffer come out whole, whatever the read sizes.
TEST(StandardRead, FramesAcrossBufferRefillsComeOutWhole) {
    fixtures::TempDir dir;
    fixtures::forEachSimdTarget([&](const char* target) {
        const Layout layout{2, true, true};
        RawFile file(dir, layout, 5, 60000, 256); // 600 000 bytes: several refills, split frames
        const std::vector<unsigned char> selection{0, 1, 0, 0, 1};
        std::copy(selection.begin(), selection.end(), file.sf.chanSelect);
        ASSERT_EQ(sfStandardSeekSample(&file.sf, 0), nullptr);
        std::vector<float> buf(2 * 4099);
        for (uint64_t done = 0; done < 60000;) {
            const unsigned long n = std::min<uint64_t>(4099, 60000 - done);
            ASSERT_EQ(sfStandardRead(&file.sf, n, buf.data(), 4099), nullptr) << target;
            for (unsigned long i = 0; i < n; ++i) {
                ASSERT_EQ(buf[i], file.expected(done + i, 1)) << target << ", frame " << done + i;
                ASSERT_EQ(buf[4099 + i], file.expected(done + i, 4))
                    << target << ", frame " << done + i;
            }
            done += n;
        }
    });
}

} // namespace
