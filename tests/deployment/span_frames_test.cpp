// Spans as arrays: every sample type, the whole span or stretches of it, on one thread or
// several, against what the span's blocks hold; and the time of every frame, which counts on from
// the start of its run whatever later headers say.
#include "deployment/scan.h"
#include "deployment/span_blocks.h"
#include "deployment/span_frames.h"
#include "generator.h"
#include "recordings/nanosecond_clock.h"
#include "support/case_names.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace deploymenttest;
using haru::GapPolicy;
using haru::SampleType;

constexpr int64_t kNsPerCentisecond = 10'000'000;
constexpr auto kT0Ns = static_cast<int64_t>(kT0) * 1'000'000'000;

// Frames following one another at the rate from a time (hundredths of a second after kT0).
struct Clock {
    int64_t startCentis;
    uint64_t frames;
};

struct FramesCase {
    const char* what;
    double from, to; // after kT0
    GapPolicy gaps;
    std::vector<unsigned> channels;
    int64_t rate;
    std::vector<Clock> times;
};

void PrintTo(const FramesCase& c, std::ostream* os) {
    *os << c.what;
}

class SpanFrames : public StandardDeploymentTest<FramesCase> {
  protected:
    haru::SpanPlan plan() const {
        const FramesCase& c = GetParam();
        std::string error;
        const auto plan = haru::planSpan(*deployment,
                                         {haru::nanosecondsOf(kT0 + c.from),
                                          haru::nanosecondsOf(kT0 + c.to), c.gaps, c.channels},
                                         &error);
        EXPECT_TRUE(plan) << error;
        return plan ? *plan : haru::SpanPlan{};
    }

    // The span's frames as the span's blocks give them, gaps as NaN: frame after frame.
    static std::vector<float> blocks(const haru::SpanPlan& plan) {
        haru::SpanBlocks source(*deployment, plan, std::numeric_limits<float>::quiet_NaN());
        const size_t width = plan.channels.size();
        constexpr unsigned long kBlock = 1000;
        std::vector<float> frames, buffer(kBlock * width);
        for (unsigned long got = 1; got > 0;) {
            std::string error;
            EXPECT_TRUE(source.read(kBlock, buffer.data(), kBlock, &got, &error)) << error;
            for (unsigned long i = 0; i < got; ++i)
                for (size_t k = 0; k < width; ++k)
                    frames.push_back(buffer[k * kBlock + i]);
        }
        return frames;
    }
};

// Reads the span whole on up to four threads, or in stretches of 4999 frames on one.
template <typename T>
std::vector<T> readAs(const haru::Deployment& d, const haru::SpanPlan& plan, SampleType type,
                      double fill, double scale, bool inStretches) {
    const size_t width = plan.channels.size();
    std::vector<T> out(plan.frames * width);
    constexpr uint64_t kStretch = 4999;
    const uint64_t step = inStretches ? kStretch : plan.frames;
    for (uint64_t first = 0; first < plan.frames; first += step) {
        const uint64_t n = std::min(step, plan.frames - first);
        std::string error;
        EXPECT_TRUE(haru::readSpanFrames(d, plan, first, n, {type, fill, scale},
                                         out.data() + first * width, inStretches ? 1 : 4, &error))
            << error;
    }
    return out;
}

TEST_P(SpanFrames, ValuesOfEveryType) {
    const haru::SpanPlan p = plan();
    const std::vector<float> expected = blocks(p);
    ASSERT_EQ(expected.size(), p.frames * p.channels.size());
    for (const bool inStretches : {false, true}) {
        const auto floats =
            readAs<float>(*deployment, p, SampleType::Float32,
                          std::numeric_limits<double>::quiet_NaN(), 2.0, inStretches);
        const auto doubles =
            readAs<double>(*deployment, p, SampleType::Float64, 0.25, 1.0, inStretches);
        const auto shorts =
            readAs<int16_t>(*deployment, p, SampleType::Int16, -7, 2.0, inStretches);
        const auto ints = readAs<int32_t>(*deployment, p, SampleType::Int32, 0, 1.0, inStretches);
        for (size_t i = 0; i < expected.size(); ++i) {
            const float v = expected[i];
            if (std::isnan(v)) {
                ASSERT_TRUE(std::isnan(floats[i])) << i;
                ASSERT_EQ(doubles[i], 0.25) << i;
                ASSERT_EQ(shorts[i], -7) << i;
                ASSERT_EQ(ints[i], 0) << i;
            } else {
                ASSERT_EQ(floats[i], v / 32768 * 2) << i;
                ASSERT_EQ(doubles[i], v / 32768.0) << i;
                ASSERT_EQ(shorts[i], static_cast<int16_t>(v)) << i; // integers are never scaled
                ASSERT_EQ(ints[i], static_cast<int32_t>(v) * 65536) << i;
            }
        }
    }
}

TEST_P(SpanFrames, TimesCountOnFromTheRuns) {
    const FramesCase& c = GetParam();
    const haru::SpanPlan p = plan();
    std::vector<int64_t> expected;
    for (const Clock& clock : c.times)
        for (uint64_t i = 0; i < clock.frames; ++i)
            expected.push_back(kT0Ns + clock.startCentis * kNsPerCentisecond +
                               static_cast<int64_t>(i) * 1'000'000'000 / c.rate);
    ASSERT_EQ(expected.size(), p.frames);
    std::vector<int64_t> whole(p.frames);
    haru::spanFrameTimes(*deployment, p, 0, p.frames, whole.data());
    EXPECT_EQ(whole, expected);
    // Any stretch on its own: here, a frame at a time near the ends and across every segment.
    for (uint64_t first = 0; first < p.frames; first += 997) {
        int64_t one = 0;
        haru::spanFrameTimes(*deployment, p, first, 1, &one);
        ASSERT_EQ(one, expected[first]) << first;
    }
}

// Recordings: DEPLOY.001 0 s, DEPLOY.003 10 s, DEPLOY.002 20 s (one run at 1000 Hz), DEPLOY.004
// 36.50 s, DEPLOY.005 46.20 s (overlapping it), DEPLOY.007 56.20 s, DEPLOY.008 66.20 s (10007
// frames), EXTRA.DAT 71.20 s at 2000 Hz (see generator.h).
INSTANTIATE_TEST_SUITE_P(
    Cases, SpanFrames,
    ::testing::Values(
        FramesCase{
            "across two boundaries of a run", 5, 25, GapPolicy::Fail, {}, 1000, {{500, 20000}}},
        FramesCase{"a gap filled", 25, 40, GapPolicy::Fill, {}, 1000, {{2500, 15000}}},
        FramesCase{"a gap joined: the times jump",
                   25,
                   40,
                   GapPolicy::Join,
                   {},
                   1000,
                   {{2500, 5000}, {3650, 3500}}},
        FramesCase{"beginning in a gap", 33, 40, GapPolicy::Fill, {1}, 1000, {{3300, 7000}}},
        FramesCase{"ending in a gap", 28, 33, GapPolicy::Fill, {1, 0, 1}, 1000, {{2800, 5000}}},
        FramesCase{"an overlap left out", 45, 50, GapPolicy::Fail, {}, 1000, {{4500, 5000}}},
        // EXTRA.DAT's header says 71.20 s, 3.5 ms before DEPLOY.008 ends: its samples still
        // follow on at 2000 Hz from the run's start.
        FramesCase{
            "past a header 3.5 ms early", 60, 75, GapPolicy::Fail, {1}, 2000, {{6000, 30000}}}),
    fixtures::NameFromWhat{});

TEST(SpanFramesLarge, SharedAmongThreadsAsOneThreadReadsThem) {
    // Enough frames that doubles fill several threads' shares, with a gap to fill between files.
    fixtures::TempDir dir;
    constexpr uint64_t kFrames = 700'000;
    const haru::Deployment d = writeAndScan(dir.path(), {{"A.001", 0, 1000, 2, kFrames},
                                                         {"A.002", 700, 1000, 2, kFrames},
                                                         {"A.003", 1500, 1000, 2, kFrames}});
    std::string error;
    const auto plan = haru::planSpan(
        d, {kT0Ns + 1'000'000'000, kT0Ns + 2199'000'000'000, GapPolicy::Fill, {1, 0}}, &error);
    ASSERT_TRUE(plan) << error;
    const auto shared = readAs<double>(d, *plan, SampleType::Float64, -1, 1, false);
    EXPECT_EQ(shared, readAs<double>(d, *plan, SampleType::Float64, -1, 1, true));
    EXPECT_EQ(shared[2 * 1000], sampleValue(0, 2000, 1) / 32768.0);
    EXPECT_EQ(shared[2 * 1'450'000], -1); // in the gap from 1400 s to 1500 s
}

TEST(SpanFramesRefusals, StretchesOutsideAndFillsThatIntegersCannotHold) {
    fixtures::TempDir dir;
    const haru::Deployment d = writeAndScan(dir.path(), {{"A.001", 0, 1000, 1, 1000}});
    std::string error;
    const auto plan =
        haru::planSpan(d, {kT0Ns, kT0Ns + 1'000'000'000, GapPolicy::Fail, {}}, &error);
    ASSERT_TRUE(plan) << error;
    std::vector<int16_t> out(1000);
    EXPECT_FALSE(
        haru::readSpanFrames(d, *plan, 999, 2, {SampleType::Int16}, out.data(), 1, &error));
    EXPECT_NE(error.find("lie outside the span's 1000"), std::string::npos) << error;
    for (const double fill : {std::numeric_limits<double>::quiet_NaN(), 0.5, 40000.0}) {
        error.clear();
        EXPECT_FALSE(haru::readSpanFrames(d, *plan, 0, 10, {SampleType::Int16, fill}, out.data(), 1,
                                          &error));
        EXPECT_NE(error.find("cannot hold the value"), std::string::npos) << error;
    }
}

} // namespace
