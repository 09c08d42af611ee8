// Channel blocks into interleaved 16-bit frames, with each instruction set the vector code was
// built for: every channel count path, lengths around the vector widths and their tails, blocks
// at every alignment.
#include "convert/interleave.h"
#include "support/simd_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Whole numbers over the 16-bit range, both ends included, different in every channel.
float value(unsigned long channel, unsigned long frame) {
    if (frame % 7 == 3) return channel % 2 ? 32767.0f : -32768.0f;
    return static_cast<float>(static_cast<long>((frame * 2654435761u + channel * 40503u) % 65536) -
                              32768);
}

TEST(Interleave, EveryChannelCountLengthAndAlignment) {
    const unsigned long channelCounts[] = {1, 2, 3, 4, 5, 8};
    const unsigned long lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 100};
    fixtures::forEachSimdTarget([&](const char* target) {
        for (const unsigned long channels : channelCounts)
            for (const unsigned long frames : lengths)
                for (unsigned long offset = 0; offset < 4; ++offset) {
                    const unsigned long stride = frames + 5;
                    std::vector<float> blocks(offset + channels * stride, 99999.0f);
                    for (unsigned long c = 0; c < channels; ++c)
                        for (unsigned long i = 0; i < frames; ++i)
                            blocks[offset + c * stride + i] = value(c, i);
                    std::vector<short> out(frames * channels + 8, 1234);
                    haru::interleave(blocks.data() + offset, stride, channels, frames, out.data());
                    const std::string what = std::string(target) + ", " + std::to_string(channels) +
                                             " channels, " + std::to_string(frames) +
                                             " frames, offset " + std::to_string(offset);
                    for (unsigned long i = 0; i < frames; ++i)
                        for (unsigned long c = 0; c < channels; ++c)
                            ASSERT_EQ(out[i * channels + c], value(c, i))
                                << what << ", frame " << i << ", channel " << c;
                    for (size_t i = frames * channels; i < out.size(); ++i)
                        ASSERT_EQ(out[i], 1234) << what << ": wrote past the frames";
                }
    });
}

} // namespace
