// The window and power loops around the transform, and the block sums of the LTSA, give, with each
// instruction set the vector code was built for, exactly the values of the plain arithmetic: every
// length around the vector widths, at every alignment.
#include "analysis/spectrum_loops.h"
#include "support/simd_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Values spread over many magnitudes and both signs, as transforms of 16-bit samples give.
float spread(int i) {
    // The power of ten runs from 1 to 1e8 and starts again every nine values; every third value is
    // negated on top of the sine's own sign. The same i gives the same value, so each run sees the
    // same data.
    return static_cast<float>(std::sin(i * 0.7) * std::pow(10.0, i % 9) * (i % 3 ? 1 : -1));
}

// Lengths just below, at and just above 8, 16, 32 and 64 exercise both the full vectors and the
// leftover values; 513 is the number of bins of a real transform of 1024.
const int kLengths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 65, 513};

// The output is filled with 7 and has one value more than needed, so a write before the start or
// past the end shows up as a changed 7. Offsets of 0 to 3 floats move the start by 0 to 12 bytes.
TEST(SpectrumLoops, WindowIsTheProductOfEveryValue) {
    fixtures::forEachSimdTarget([&](const char* target) {
        for (const int n : kLengths)
            for (int offset = 0; offset < 4; ++offset) {
                std::vector<float> frame(n + offset), window(n + offset), out(n + offset + 1, 7);
                for (int i = 0; i < n + offset; ++i) {
                    frame[i] = spread(i);
                    // Frame and window are filled from index 0 and shifted by the same offset, so
                    // value i of the output belongs to value i of both.
                    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(i * 0.1));
                }
                haru::applyWindow(frame.data() + offset, window.data() + offset,
                                  out.data() + offset, n);
                for (int i = 0; i < offset; ++i)
                    ASSERT_EQ(out[i], 7) << target;
                // Exact equality is fair here: each value is a single multiplication, rounded once
                // whatever the vector width.
                for (int i = offset; i < n + offset; ++i)
                    ASSERT_EQ(out[i], frame[i] * window[i])
                        << target << ", n " << n << ", offset " << offset << ", value " << i;
                ASSERT_EQ(out[n + offset], 7) << target << ", n " << n << ": wrote past the end";
            }
    });
}

TEST(SpectrumLoops, PowerIsComputedInDoublePrecisionToTheBit) {
    // This is 2 to the power -48, so multiplying by it changes only the exponent and adds no
    // rounding in double.
    const double scale = 1 / std::pow(32768.0 * 512, 2);
    fixtures::forEachSimdTarget([&](const char* target) {
        for (const int bins : kLengths)
            for (int offset = 0; offset < 4; ++offset) {
                // Bins are pairs of real and imaginary part, so an offset of one bin is two
                // floats.
                std::vector<float> spectrum(2 * (bins + offset));
                for (size_t i = 0; i < spectrum.size(); ++i)
                    spectrum[i] = spread(static_cast<int>(i)) * 1e3f;
                std::vector<float> power(bins + offset + 1, 7);
                const float* values = spectrum.data() + 2 * offset;
                haru::powerOfBins(values, scale, power.data() + offset, bins);
                for (int k = 0; k < bins; ++k) {
                    // Squares of floats fit exactly in a double (48 bits of at most 53), so only
                    // the sum and the final narrowing round. A fused multiply-add therefore gives
                    // the same bits as separate steps.
                    const double re = values[2 * k], im = values[2 * k + 1];
                    const double rr = re * re, ii = im * im;
                    ASSERT_EQ(power[offset + k], static_cast<float>((rr + ii) * scale))
                        << target << ", bins " << bins << ", offset " << offset << ", bin " << k;
                }
                ASSERT_EQ(power[offset + bins], 7) << target << ": wrote past the end";
            }
    });
}

// The Welch densities' loops: a window kept in double precision, sums of power in double and
// their means.
TEST(SpectrumLoops, WelchLoopsInDoublePrecisionToTheBit) {
    // The steps below build on each other: the sums from the power loop go into the means, and the
    // spectrum's values serve again for the block sums.
    fixtures::forEachSimdTarget([&](const char* target) {
        for (const int n : kLengths)
            for (int offset = 0; offset < 4; ++offset) {
                std::vector<float> frame(n + offset), out(n + offset + 1, 7);
                std::vector<double> window(n + offset);
                for (int i = 0; i < n + offset; ++i) {
                    frame[i] = spread(i);
                    window[i] = 0.5 - 0.5 * std::cos(i * 0.1);
                }
                haru::applyWindowInDouble(frame.data() + offset, window.data() + offset,
                                          out.data() + offset, n);
                // The product is formed in double and narrowed once; a window narrowed to float
                // first would round twice and could differ in the last bit.
                for (int i = offset; i < n + offset; ++i)
                    ASSERT_EQ(out[i], static_cast<float>(double(frame[i]) * window[i]))
                        << target << ", n " << n << ", offset " << offset << ", value " << i;
                ASSERT_EQ(out[n + offset], 7) << target << ", n " << n << ": wrote past the end";

                std::vector<float> spectrum(2 * (n + offset));
                for (size_t i = 0; i < spectrum.size(); ++i)
                    spectrum[i] = spread(static_cast<int>(i)) * 1e3f;
                // Starting from 0.25 instead of 0 shows that the loop adds to what is there and
                // does not overwrite it.
                std::vector<double> sum(n + offset + 1, 0.25);
                const float* values = spectrum.data() + 2 * offset;
                haru::addPowerOfBins(values, sum.data() + offset, n);
                for (int k = 0; k < n; ++k) {
                    const double re = values[2 * k], im = values[2 * k + 1];
                    const double rr = re * re, ii = im * im;
                    // The brackets matter: the two squares are added first and then the running
                    // sum, as another order could round differently.
                    ASSERT_EQ(sum[offset + k], 0.25 + (rr + ii))
                        << target << ", bins " << n << ", offset " << offset << ", bin " << k;
                }
                ASSERT_EQ(sum[offset + n], 0.25) << target << ": wrote past the end";

                // The mean densities: each sum scaled, then divided by the count.
                std::vector<double> scale(n + offset), means(n + offset + 1, 7);
                // The scale alternates between 1e-12 and 2e-12, so using a neighbour's scale would
                // show.
                for (int i = 0; i < n + offset; ++i)
                    scale[i] = 1e-12 * (1 + i % 2);
                haru::scaledMeans(sum.data() + offset, scale.data() + offset, 3,
                                  means.data() + offset, n);
                // Scaled first, then divided by 3. Multiplying by 1 / 3 instead would not always
                // give the same bits, because a third has no exact double.
                for (int k = offset; k < n + offset; ++k)
                    ASSERT_EQ(means[k], sum[k] * scale[k] / 3)
                        << target << ", n " << n << ", offset " << offset << ", value " << k;
                ASSERT_EQ(means[n + offset], 7) << target << ": wrote past the end";

                // Block sums: the powers widened and added, whatever their magnitudes.
                std::vector<double> blocks(n + offset + 1, 0.25);
                for (int i = 0; i < n + offset + 1; ++i)
                    blocks[i] = std::fabs(spread(i + 5)) * 1e-9;
                // The loop adds in place, so the starting values are kept to work out what each
                // sum must be.
                const std::vector<double> before = blocks;
                haru::addWidened(values, blocks.data() + offset, n);
                // Widening a float to double is exact, which leaves one rounding, that of the
                // addition.
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ(blocks[offset + k], before[offset + k] + double(values[k]))
                        << target << ", n " << n << ", offset " << offset << ", value " << k;
                // The starting values differ from place to place, so the one past the end is
                // compared with its own copy and not with a constant.
                ASSERT_EQ(blocks[offset + n], before[offset + n]) << target << ": wrote past";
            }
    });
}

} // namespace
