// The conversions between channel blocks and frames, with each instruction set the vector code was
// built for, against the plain arithmetic worked out here: every sample type, frame widths with and
// without their own vector path, lengths around the vector widths, columns in any order and
// repeated, data at every alignment, values at and past the ends of the range.
#include "recordings/frame_conversion.h"
#include "support/simd_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using haru::SampleType;

// Runs generated data through framesFromBlocks, blocksFromFrames and scaleToUnit and compares the
// results exactly with values worked out in scalar code. blockValue and expectedFrameValue serve
// the way from blocks to frames, the frameCases table serves the way back, and the checks run
// inside forEachSimdTarget so that a failure names its target. Buffers begin at element offsets 0
// to 2 and carry filler beyond the data, so a stray write shows as a changed filler. T sizes the
// buffers while the SampleType goes to the conversion, so the two must name the same format.
const size_t kWidths[] = {1, 2, 3, 4, 5, 7};
// Length 0 must leave the output untouched and count no clipping. Neighbours such as 15, 16 and 17
// make both full vectors and leftover frames occur.
const size_t kLengths[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 100};

// Whole numbers over the 16-bit range and past both of its ends, different in every block.
float blockValue(size_t block, size_t frame) {
    static const float ends[] = {32767, -32768, 40000, -40000, 32768, -32769, 0, -1};
    // Frames 2, 7, 12 and so on take an entry of ends, moved on by one for the next block: block 0
    // has 32767 at frame 2 and -32768 at frame 7, while block 1 has -32768 at frame 2.
    if (frame % 5 == 2) return ends[(frame / 5 + block) % std::size(ends)];
    // The remainder becomes signed before 32768 is taken off, since an unsigned subtraction would
    // wrap below zero. Frame 1 of block 0 gives 31153 - 32768 = -1615.
    return static_cast<float>(static_cast<long>((frame * 2654435761u + block * 40503u) % 65536) -
                              32768);
}

// The plain arithmetic of each read type.
template <typename T> T expectedFrameValue(float v) {
    const long whole = std::lround(v);
    // Only the integer types use the clamped value: 40000 becomes 32767 and -32769 becomes -32768.
    const long clamped = whole < -32768 ? -32768 : (whole > 32767 ? 32767 : whole);
    if constexpr (std::is_same_v<T, int16_t>) return static_cast<int16_t>(clamped);
    // The 16-bit value moves to the upper half. -32768 * 65536 is exactly the int32_t minimum, so
    // the clamp is what keeps the product in range.
    if constexpr (std::is_same_v<T, int32_t>) return static_cast<int32_t>(clamped * 65536);
    // No clamp for floating point: 40000 gives 1.220703125. Dividing by a power of two is exact
    // here, so the tests can compare without a tolerance.
    if constexpr (std::is_same_v<T, float>) return v / 32768.0f;
    return static_cast<double>(v) / 32768.0;
}

template <typename T> void checkFramesFromBlocks(SampleType type) {
    fixtures::forEachSimdTarget([&](const char* target) {
        for (const size_t width : kWidths)
            for (const size_t frames : kLengths)
                for (size_t offset = 0; offset < 3; ++offset) {
                    // Columns name the blocks backwards, the last one twice.
                    const size_t blocks = width > 1 ? width - 1 : 1;
                    // Width 4 has 3 blocks and the columns 2, 1, 0, 0; width 2 has one block,
                    // named by both columns.
                    std::vector<unsigned> columns;
                    for (size_t k = 0; k < width; ++k)
                        columns.push_back(
                            static_cast<unsigned>(blocks - 1 - std::min(k, blocks - 1)));
                    // The three spare floats after a block's frames keep the 1e9f filler, so a
                    // conversion that steps by the frame count instead of the stride picks up
                    // wrong values.
                    const unsigned long stride = frames + 3;
                    std::vector<float> data(offset + blocks * stride, 1e9f);
                    for (size_t b = 0; b < blocks; ++b)
                        for (size_t i = 0; i < frames; ++i)
                            data[offset + b * stride + i] = blockValue(b, i);
                    std::vector<T> out(offset + frames * width + 4, T{7});
                    haru::framesFromBlocks(type, data.data() + offset, stride, columns.data(),
                                           width, frames, out.data() + offset);
                    const std::string what = std::string(target) + ", " + std::to_string(width) +
                                             " columns, " + std::to_string(frames) +
                                             " frames, offset " + std::to_string(offset);
                    // ASSERT_EQ leaves the lambda at the first mismatch, so one fault does not
                    // print a line for each sample after it.
                    for (size_t i = 0; i < frames; ++i)
                        for (size_t k = 0; k < width; ++k)
                            ASSERT_EQ(out[offset + i * width + k],
                                      expectedFrameValue<T>(blockValue(columns[k], i)))
                                << what << ", frame " << i << ", column " << k;
                    // With 0 frames the condition holds for the whole buffer, so this loop is what
                    // checks that an empty conversion writes nothing.
                    for (size_t i = 0; i < out.size(); ++i) {
                        if (i < offset || i >= offset + frames * width) {
                            ASSERT_EQ(out[i], T{7}) << what << ": wrote outside the frames";
                        }
                    }
                }
    });
}

TEST(FrameConversion, FramesFromBlocksInt16) {
    checkFramesFromBlocks<int16_t>(SampleType::Int16);
}
TEST(FrameConversion, FramesFromBlocksInt32) {
    checkFramesFromBlocks<int32_t>(SampleType::Int32);
}
TEST(FrameConversion, FramesFromBlocksFloat32) {
    checkFramesFromBlocks<float>(SampleType::Float32);
}
TEST(FrameConversion, FramesFromBlocksFloat64) {
    checkFramesFromBlocks<double>(SampleType::Float64);
}

// Array values of each type, with the block value and clipping they must give.
template <typename T> struct FrameCase {
    T value;
    float sample;
    bool clipped;
};

// int16_t values pass unchanged and int32_t values keep their upper 16 bits, so neither can leave
// the range; only the floating-point table has entries that count as clipped.
template <typename T> std::vector<FrameCase<T>> frameCases() {
    if constexpr (std::is_same_v<T, int16_t>) {
        return {{0, 0, false},
                {-1, -1, false},
                {32767, 32767, false},
                {-32768, -32768, false},
                {1234, 1234, false}};
    } else if constexpr (std::is_same_v<T, int32_t>) {
        // The low 16 bits go; negative values round down.
        return {{0, 0, false},
                {65535, 0, false},
                {-1, -1, false},
                {-65536, -1, false},
                {-65537, -2, false},
                {std::numeric_limits<int32_t>::max(), 32767, false},
                {std::numeric_limits<int32_t>::min(), -32768, false},
                {1234 * 65536 + 32768, 1234, false}};
    } else {
        // 1/32768 is exact in float and double, so step * 1.5 and step * 2.5 are true ties, and
        // both must give 2.
        const T step = T{1} / T{32768};
        const T inf = std::numeric_limits<T>::infinity();
        // Nearest, ties to even; full scale (1.0) just misses the range and is not counted.
        return {{0, 0, false},
                {step / 2, 0, false},
                {step * T{1.5}, 2, false},
                {step * T{2.5}, 2, false},
                {-step * T{2.5}, -2, false},
                {step * T{2.6}, 3, false},
                {T{1}, 32767, false},
                {T{-1}, -32768, false},
                {T{1} - step, 32767, false},
                {T{1} + step, 32767, true},
                {T{-1} - step, -32768, true},
                {T{-1} - step / 2, -32768, false}, // -32768.5 rounds to even: -32768
                {T{1e30}, 32767, true},
                {-inf, -32768, true},
                {inf, 32767, true}};
    }
}

template <typename T> void checkBlocksFromFrames(SampleType type) {
    const std::vector<FrameCase<T>> cases = frameCases<T>();
    fixtures::forEachSimdTarget([&](const char* target) {
        for (const size_t width : kWidths)
            for (const size_t frames : kLengths)
                for (size_t offset = 0; offset < 3; ++offset) {
                    // Case (frame * 3 + column) % cases at each place.
                    const auto caseAt = [&](size_t i, size_t c) -> const FrameCase<T>& {
                        // The index moves on by 3 a frame and 5 a column: frame 2, column 1 is
                        // entry 11 of the fifteen floating-point cases, and entry 11 % 8 = 3 of
                        // the int32_t ones.
                        return cases[(i * 3 + c * 5) % cases.size()];
                    };
                    std::vector<T> in(offset + frames * width);
                    uint64_t clippedHere = 0;
                    for (size_t i = 0; i < frames; ++i)
                        for (size_t c = 0; c < width; ++c) {
                            // The input is interleaved, with column c of frame i at i * width + c.
                            // The output holds one run of frames for each column, at c * frames +
                            // i, with no gap between runs.
                            in[offset + i * width + c] = caseAt(i, c).value;
                            // Adds 1 for an entry marked clipped, over the columns together,
                            // because the conversion returns a single total.
                            clippedHere += caseAt(i, c).clipped;
                        }
                    std::vector<float> blocks(offset + frames * width + 4, 7.0f);
                    const uint64_t clipped = haru::blocksFromFrames(type, in.data() + offset, width,
                                                                    frames, blocks.data() + offset);
                    const std::string what = std::string(target) + ", " + std::to_string(width) +
                                             " columns, " + std::to_string(frames) +
                                             " frames, offset " + std::to_string(offset);
                    // EXPECT, not ASSERT, so that the samples are still compared after a wrong
                    // count.
                    EXPECT_EQ(clipped, clippedHere) << what;
                    for (size_t i = 0; i < frames; ++i)
                        for (size_t c = 0; c < width; ++c)
                            ASSERT_EQ(blocks[offset + c * frames + i], caseAt(i, c).sample)
                                << what << ", frame " << i << ", column " << c << ", value "
                                << caseAt(i, c).value;
                    for (size_t i = 0; i < blocks.size(); ++i) {
                        if (i < offset || i >= offset + frames * width) {
                            ASSERT_EQ(blocks[i], 7.0f) << what << ": wrote outside the blocks";
                        }
                    }
                }
    });
}

TEST(FrameConversion, BlocksFromFramesInt16) {
    checkBlocksFromFrames<int16_t>(SampleType::Int16);
}
TEST(FrameConversion, BlocksFromFramesInt32) {
    checkBlocksFromFrames<int32_t>(SampleType::Int32);
}
TEST(FrameConversion, BlocksFromFramesFloat32) {
    checkBlocksFromFrames<float>(SampleType::Float32);
}
TEST(FrameConversion, BlocksFromFramesFloat64) {
    checkBlocksFromFrames<double>(SampleType::Float64);
}

// The scaling is done in place, so the expected values come from blockValue again and not from the
// buffer. Values past the range must stay past it: -40000 becomes -1.220703125.
TEST(FrameConversion, ScaleToUnit) {
    fixtures::forEachSimdTarget([&](const char* target) {
        for (const size_t n : kLengths)
            for (size_t offset = 0; offset < 3; ++offset) {
                std::vector<float> values(offset + n + 2, 7.0f);
                for (size_t i = 0; i < n; ++i)
                    values[offset + i] = blockValue(0, i);
                haru::scaleToUnit(values.data() + offset, n);
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(values[offset + i], blockValue(0, i) / 32768.0f)
                        << target << ", " << n << " values, offset " << offset << ", value " << i;
                for (size_t i = offset + n; i < values.size(); ++i)
                    ASSERT_EQ(values[i], 7.0f) << target << ": wrote past the values";
            }
    });
}

} // namespace
