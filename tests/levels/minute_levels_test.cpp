// Minute spectra against the reference and against what noise and sines must give; the segment
// grid, gaps, run boundaries, reading and threads.
#include "analysis/minute_levels.h"

#include "reference.h"
#include "support/fixtures.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace hl = haru;
using reference::Recording;

namespace {

// Builds recordings in memory, wraps them as runs and checks the levels, segment counts and effort
// that computeMinutes gives for each minute. Expected values come from formulas, from the separate
// computation in reference, or from the same samples cut, joined or threaded differently, where
// even the bits must agree. Segments last one second and start on every half second, and a minute
// takes only those that lie wholly inside it: starts from :00.0 to :59.0 make 119. Since kDay is a
// midnight, offsets from it read directly as times of day.
constexpr int64_t kDay = 1045180800; // 2003-02-14 00:00:00 UTC

// The recording is shared so that the read callbacks of runs can hold it for as long as they need
// the samples.
std::shared_ptr<Recording> recording(double start, int rate, std::vector<float> samples) {
    auto r = std::make_shared<Recording>();
    r->startTime = start;
    r->rate = rate;
    r->samples = std::move(samples);
    return r;
}

// An error is recorded as a test failure and an empty result returned, so the calling test goes
// on. Tests that expect an error, or need progress or extra products, call computeMinutes
// themselves.
hl::MinuteLevels compute(const std::vector<hl::LevelsRun>& runs, int64_t first, int minutes,
                         const hl::Calibration& calibration = {}) {
    std::string error;
    auto levels = hl::computeMinutes(runs, first, minutes, calibration, &error);
    EXPECT_TRUE(levels) << error;
    return levels ? std::move(*levels) : hl::MinuteLevels{};
}

// Comparing bytes is stricter than comparing floats, since 0 and -0 differ, yet it accepts NaN
// levels with equal bits, which == would reject.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The levels lie minute after minute with one value per band, so with n bands minute 2 takes the
// elements from 2n up to 3n.
std::vector<float> minuteRow(const hl::MinuteLevels& levels, std::size_t minute) {
    const std::size_t n = levels.bands.size();
    return {levels.psd.begin() + std::ptrdiff_t(minute * n),
            levels.psd.begin() + std::ptrdiff_t((minute + 1) * n)};
}

TEST(MinuteLevels, WhiteNoiseGivesTwiceTheVarianceOverTheRateInEveryBand) {
    constexpr int kRate = 1000;
    constexpr int kMinutes = 120;
    constexpr double kSigma = 3000; // counts
    const auto r =
        recording(kDay, kRate, reference::noise(std::size_t(kRate) * 60 * kMinutes, kSigma, 13));
    const hl::MinuteLevels levels = compute({reference::runOf(r)}, kDay, kMinutes);
    // Levels refer to a full scale of 1, so counts are divided by 32768.
    const double sigma = kSigma / 32768;
    // The variance spreads evenly over 0 Hz to half the rate, which gives a density of 2σ²/rate.
    // Here σ is about 0.0916, so the result is about -47.76 dB.
    const double expected = 10 * std::log10(2 * sigma * sigma / kRate);
    ASSERT_EQ(levels.minutes(), std::size_t(kMinutes));
    // The 0 Hz bin and the Nyquist bin are not doubled (one-sided as scipy makes it): the first
    // band and the last, which holds the Nyquist bin, are left out.
    for (std::size_t b = 1; b + 1 < levels.bands.size(); ++b) {
        // The minutes are averaged as power and not in dB, because a mean of dB values lies below
        // the dB value of the mean power. The many minutes bring the scatter of the noise within
        // the 0.2 dB allowed.
        double power = 0;
        for (std::size_t m = 0; m < levels.minutes(); ++m)
            power += std::pow(10.0, levels.level(m, b) / 10);
        EXPECT_NEAR(10 * std::log10(power / kMinutes), expected, 0.2)
            << "band at " << levels.bands.centre[b] << " Hz";
    }
}

// A full-scale 1 kHz sine: its broadband level from the bands under several calibrations, and the
// same level in its decidecade band (nominal 1000 Hz, 891 to 1122 Hz) and in a broadband band
// holding it; the other decidecade bands and a band beside it far below.
struct SineCase {
    const char* name;
    hl::CalibrationSettings settings;
    double expectedDb;
    const char* unit;
};

TEST(MinuteLevels, CalibratedSineGivesItsSoundPressureLevel) {
    constexpr int kRate = 8000;
    const auto r = recording(kDay, kRate, reference::sine(kRate * 60, kRate, 1000, 32767));
    fixtures::TempDir dir;
    const std::string table = dir.file("table.csv");
    // Halfway between the two rows, at the 1000 Hz of the sine, the sensitivity comes to -170 dB,
    // the same as in the first case.
    std::ofstream(table) << "frequency_hz,sensitivity_db\n0,-180\n2000,-160\n";
    hl::LevelProducts products;
    products.decidecades = true;
    // The first band reaches exactly to the Nyquist frequency, 4000 Hz, which is still allowed;
    // the second does not hold the sine.
    products.broadband = {{10, 4000}, {2000, 3000}};
    const SineCase cases[] = {
        {"sensitivity -170 dB, 1 V", {1.0, {}, -170.0, {}, ""}, 166.99, hl::kAbsolutePsdUnit},
        {"a table through -170 dB at 1 kHz",
         {1.0, {}, {}, {}, table},
         166.99,
         hl::kAbsolutePsdUnit},
        {"end-to-end 170 dB", {{}, {}, {}, 170.0, ""}, 166.99, hl::kAbsolutePsdUnit},
        {"gain 10 dB", {1.0, 10.0, -170.0, {}, ""}, 156.99, hl::kAbsolutePsdUnit},
        {"full scale 2 V", {2.0, {}, -170.0, {}, ""}, 173.01, hl::kAbsolutePsdUnit},
        {"relative", {}, -3.01, hl::kRelativePsdUnit},
    };
    // A full-scale sine has a mean square of 0.5, or -3.01 dB. Subtracting a sensitivity of -170
    // dB at 1 V gives 166.99 dB. A gain of 10 dB is taken off again, leaving 156.99, and a full
    // scale of 2 V adds 6.02 dB, making 173.01.
    for (const SineCase& c : cases) {
        std::string error;
        const auto calibration = hl::Calibration::make(c.settings, &error);
        ASSERT_TRUE(calibration) << error;
        auto computed = hl::computeMinutes(std::vector{reference::runOf(r)}, kDay, 1, *calibration,
                                           &error, nullptr, products);
        ASSERT_TRUE(computed) << error;
        const hl::MinuteLevels& levels = *computed;
        double power = 0;
        // The levels are densities per Hz, so each is turned back to power and multiplied by the
        // width of its band before adding up.
        for (std::size_t b = 0; b < levels.bands.size(); ++b)
            power += std::pow(10.0, levels.level(0, b) / 10) *
                     (levels.bands.upper[b] - levels.bands.lower[b]);
        EXPECT_NEAR(10 * std::log10(power), c.expectedDb, 0.01) << c.name;
        EXPECT_EQ(levels.unit, c.unit) << c.name;

        // Decidecades from 10 Hz to 3150 Hz, the last whose upper edge (3548 Hz) is below 4 kHz.
        const hl::FrequencyBands& tol = levels.tolBands;
        // There are ten bands to a decade, so band b is centred on 10^(1 + b/10) Hz: index 20 is
        // 1000 Hz and index 25 is 3162 Hz, named 3150. The next one up would pass the Nyquist
        // frequency.
        ASSERT_EQ(tol.size(), 26u) << c.name;
        EXPECT_EQ(tol.centre.front(), 10);
        EXPECT_EQ(tol.centre.back(), 3150);
        EXPECT_EQ(tol.centre[20], 1000);
        // The edges lie half a step either side of the exact centre, not of the rounded nominal
        // value.
        EXPECT_NEAR(tol.lower[20], std::pow(10.0, 2.95), 1e-9);
        EXPECT_NEAR(tol.upper[20], std::pow(10.0, 3.05), 1e-9);
        ASSERT_EQ(levels.tol.size(), tol.size()) << c.name;
        // With one minute computed, the band number is also the index into tol.
        for (std::size_t b = 0; b < tol.size(); ++b)
            if (b == 20) {
                EXPECT_NEAR(levels.tol[b], c.expectedDb, 0.01) << c.name;
            } else {
                EXPECT_LT(levels.tol[b], c.expectedDb - 60) << c.name << ", " << tol.centre[b];
            }
        ASSERT_EQ(levels.spl.size(), 2u) << c.name;
        EXPECT_NEAR(levels.spl[0], c.expectedDb, 0.01) << c.name;
        EXPECT_LT(levels.spl[1], c.expectedDb - 60) << c.name;
        // The level unit is the density unit without its last three characters, "/Hz".
        EXPECT_EQ(levels.levelUnit, std::string(levels.unit).substr(0, levels.unit.size() - 3))
            << c.name; // dB re 1 µPa² beside dB re 1 µPa²/Hz
    }
}

// Minutes compared band by band with the reference.
struct ReferenceCase {
    const char* name;
    int rate;
    double start; // of the recording, seconds after kDay
    // Length of the recording; where it stops short of the minutes asked for, the last minute is
    // only partly covered.
    double seconds;
    int minutes;
};

TEST(MinuteLevels, EveryBandMatchesTheReference) {
    const ReferenceCase cases[] = {
        {"2 kHz from midnight", 2000, 0, 120, 2},
        {"112 Hz from :00.78, off the segment grid", 112, 0.78, 150, 3},
        {"odd rate 101 Hz", 101, 0, 60, 1},
        {"100 Hz, Nyquist below the millidecade bands", 100, 3.25, 100, 2},
        {"44.1 kHz, starting in mid-minute", 44100, 30.5, 40, 2},
    };
    for (const ReferenceCase& c : cases) {
        auto samples = reference::noise(std::size_t(c.seconds * c.rate), 2000, 7);
        // The tone makes the spectrum uneven, so power put into the wrong band shows up, which
        // noise alone could hide. At 2000 Hz it lies at 273.97 Hz, between the 1 Hz bins of a
        // one-second segment, and so spreads over several of them.
        const auto tone = reference::sine(samples.size(), c.rate, c.rate / 7.3, 8000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] += tone[i];
        const auto r = recording(kDay + c.start, c.rate, std::move(samples));
        const hl::MinuteLevels levels = compute({reference::runOf(r)}, kDay, c.minutes);
        const std::vector<reference::Band> bands = reference::bands(c.rate);
        ASSERT_EQ(levels.bands.size(), bands.size()) << c.name;
        for (int m = 0; m < c.minutes; ++m) {
            int segments = 0;
            const std::vector<double> psd =
                reference::minutePsd(*r, double(kDay) + 60 * m, &segments);
            // The counts are compared first, because the means can agree only if both sides
            // averaged the same segments.
            EXPECT_EQ(levels.segments[m], segments) << c.name << ", minute " << m;
            for (std::size_t b = 0; b < bands.size(); ++b) {
                // A minute without segments has nothing to average: its levels have to be NaN, and
                // the reference mean is not used.
                if (segments == 0) {
                    EXPECT_TRUE(std::isnan(levels.level(m, b))) << c.name;
                    continue;
                }
                const double expected = 10 * std::log10(reference::bandMean(psd, c.rate, bands[b]));
                // An assertion stops the test at the first band that differs, instead of printing
                // a failure for each further one.
                ASSERT_NEAR(levels.level(m, b), expected, 1e-3)
                    << c.name << ", minute " << m << ", band at " << bands[b].centre << " Hz";
            }
        }
    }
}

// Segments and effort of the minutes of a span for one run.
struct GridCase {
    const char* name;
    int rate;
    double start; // seconds after kDay
    double seconds;
    std::vector<int> segments; // per minute
    // Seconds of the minute that were recorded, whether or not a segment covers them.
    std::vector<float> effort;
};

// A run from :10.30 has segments starting from :10.5 to :59.0, which makes 98. At 50 Hz a sample
// period is 20 ms: a run from :05.01 still gets the segment of :05.0 and has 109, while one from
// :05.02 loses it and has 108. A run from :59 to 1:01 gives each minute one segment, as the one
// starting at :59.5 crosses the border and belongs to neither.
TEST(MinuteLevels, SegmentsLieOnTheHalfSecondGridInsideTheRun) {
    const GridCase cases[] = {
        {"full minutes", 2000, 0, 120, {119, 119}, {60, 60}},
        {"starts at :10.30, segments from :10.50", 2000, 10.3, 49.7, {98}, {49.7f}},
        {"starts at :00.78 at 112 Hz", 112, 0.78, 119.22, {117, 119}, {59.22f, 60}},
        {"ends at :30", 2000, 0, 30, {59}, {30}},
        {"ends 4 ms after :30", 2000, 0, 30.004, {59}, {30.004f}},
        {"starts within a sample period after :05", 50, 5.01, 55, {109}, {54.99f}},
        {"starts a sample period after :05", 50, 5.02, 54.98, {108}, {54.98f}},
        {"a minute's last segment ends at the next minute", 2000, 59, 2, {1, 1}, {1, 1}},
    };
    for (const GridCase& c : cases) {
        // The product is rounded because one such as 49.7 * 2000 may fall just below the whole
        // number, and cutting it off would lose a frame.
        const auto r =
            recording(kDay + c.start, c.rate,
                      reference::noise(std::size_t(std::llround(c.seconds * c.rate)), 100, 1));
        const hl::MinuteLevels levels =
            compute({reference::runOf(r)}, kDay, int(c.segments.size()));
        for (std::size_t m = 0; m < c.segments.size(); ++m) {
            EXPECT_EQ(levels.segments[m], c.segments[m]) << c.name << ", minute " << m;
            EXPECT_NEAR(levels.effort[m], c.effort[m], 1e-4) << c.name << ", minute " << m;
        }
    }
}

TEST(MinuteLevels, AGapLowersItsMinutesEffortAndLeavesTheOthersAlone) {
    constexpr int kRate = 2000;
    const std::vector<float> samples = reference::noise(kRate * 180, 1000, 3);
    const auto whole = recording(kDay, kRate, samples);
    // The same samples with seconds 80 to 85 (inside the second minute) missing.
    const auto before = recording(kDay, kRate, {samples.begin(), samples.begin() + kRate * 80});
    // Both the start and the slice move by 85 s, so the samples keep their true times and the
    // third minute is the same as in the whole recording.
    const auto after = recording(kDay + 85, kRate, {samples.begin() + kRate * 85, samples.end()});
    const hl::MinuteLevels one = compute({reference::runOf(whole)}, kDay, 3);
    const hl::MinuteLevels gapped =
        compute({reference::runOf(before), reference::runOf(after)}, kDay, 3);
    // Five seconds are missing from the second minute: 60 - 5 = 55.
    EXPECT_EQ(gapped.effort, (std::vector<float>{60, 55, 60}));
    // Segments starting from :19.5 to :24.5 reach into the gap.
    EXPECT_EQ(gapped.segments, (std::vector<uint16_t>{119, 108, 119}));
    // The minutes beside the gap use the same samples at the same places, so not a single bit may
    // change.
    EXPECT_TRUE(sameBits(minuteRow(gapped, 0), minuteRow(one, 0)));
    EXPECT_TRUE(sameBits(minuteRow(gapped, 2), minuteRow(one, 2)));
    EXPECT_FALSE(sameBits(minuteRow(gapped, 1), minuteRow(one, 1)));
}

TEST(MinuteLevels, AMinuteWhollyInAGapHasNoLevelsAndNoEffort) {
    constexpr int kRate = 500;
    const auto first = recording(kDay, kRate, reference::noise(kRate * 60, 1000, 4));
    const auto third = recording(kDay + 120, kRate, reference::noise(kRate * 60, 1000, 5));
    // The later run is passed first; the result must follow the times of the runs and not their
    // order in the list.
    const hl::MinuteLevels levels =
        compute({reference::runOf(third), reference::runOf(first)}, kDay, 3);
    EXPECT_EQ(levels.effort, (std::vector<float>{60, 0, 60}));
    EXPECT_EQ(levels.segments, (std::vector<uint16_t>{119, 0, 119}));
    for (std::size_t b = 0; b < levels.bands.size(); ++b) {
        EXPECT_FALSE(std::isnan(levels.level(0, b)));
        EXPECT_TRUE(std::isnan(levels.level(1, b)));
        EXPECT_FALSE(std::isnan(levels.level(2, b)));
    }
    // The empty minute keeps its row and its time, so the index of a minute still gives its place
    // in the span.
    EXPECT_EQ(levels.time, (std::vector<double>{kDay, kDay + 60, kDay + 120}));
}

// Counts the units of progress.
struct Counter final : hl::Progress {
    void setTotal(uint64_t) override {}
    // This sets the count outright while advance adds to it, so done holds the current figure
    // whichever way progress is reported.
    void set(uint64_t units) override { done = units; }
    void advance(uint64_t units) override { done += units; }
    uint64_t done = 0;
};

TEST(MinuteLevels, OverlappingRunsCountTheirTimeOnceAndTheEarlierGivesTheSegments) {
    constexpr int kRate = 1000;
    const std::vector<float> samples = reference::noise(kRate * 120, 1000, 11);
    const auto whole = recording(kDay, kRate, samples);
    // Another recording from 00:30 to 01:30 over it, and one at another rate elsewhere.
    const auto again = recording(kDay + 30, kRate, reference::noise(kRate * 60, 1000, 12));
    // This run has another rate but lies an hour later, outside the two minutes asked for, so it
    // must not cause the refusal for differing rates.
    const auto elsewhere = recording(kDay + 3600, 2 * kRate, reference::noise(2 * kRate, 1, 1));
    Counter progress;
    std::string error;
    // The run that starts at 00:30 is listed first, yet the one from 00:00 has to supply the
    // segments: what counts is the start time, not the order in the list.
    const auto both = hl::computeMinutes(
        std::vector{reference::runOf(again), reference::runOf(whole), reference::runOf(elsewhere)},
        kDay, 2, {}, &error, &progress);
    ASSERT_TRUE(both) << error;
    const hl::MinuteLevels one = compute({reference::runOf(whole)}, kDay, 2);
    // The second minute is recorded by one run throughout and by the other up to 1:30, but its
    // effort stays at 60 and does not rise to 90.
    EXPECT_EQ(both->effort, (std::vector<float>{60, 60}));
    EXPECT_EQ(both->segments, (std::vector<uint16_t>{119, 119}));
    EXPECT_TRUE(sameBits(both->psd, one.psd));
    // Two minutes make 120000 ms; the 60 s recorded twice and the run outside the span add
    // nothing.
    EXPECT_EQ(progress.done, 120000u); // recorded milliseconds
    // The window from 10 s to 100 s lies wholly in the long run, so the result is 90 s, where
    // adding up both runs would give 150.
    EXPECT_EQ(hl::recordedSeconds(std::vector{reference::runOf(again), reference::runOf(whole)},
                                  double(kDay) + 10, double(kDay) + 100),
              90);
}

TEST(MinuteLevels, FilesJoinedInOneContinuousRunChangeNothing) {
    constexpr int kRate = 2000;
    const std::vector<float> samples = reference::noise(kRate * 120, 1000, 6);
    const auto whole = recording(kDay, kRate, samples);
    // Two files, the second beginning at 30.25 s, read as one run.
    constexpr std::size_t boundary = std::size_t(kRate * 30.25);
    const auto a =
        recording(kDay, kRate, {samples.begin(), samples.begin() + std::ptrdiff_t(boundary)});
    const auto b =
        recording(kDay + 30.25, kRate, {samples.begin() + std::ptrdiff_t(boundary), samples.end()});
    // Start, rate and frame count are taken from the whole recording; only the reading is
    // replaced.
    hl::LevelsRun joined = reference::runOf(whole);
    joined.read = [a, b](uint64_t first, float* dst, std::size_t n, std::string*) {
        for (std::size_t i = 0; i < n; ++i) {
            const uint64_t frame = first + i;
            // The boundary is frame 30.25 * 2000 = 60500, so frame 60500 is the first sample of
            // the second file. A single read may span both files, which is why the choice is made
            // for each frame.
            dst[i] = frame < boundary ? a->samples[frame] : b->samples[frame - boundary];
        }
        return true;
    };
    const hl::MinuteLevels one = compute({reference::runOf(whole)}, kDay, 2);
    EXPECT_TRUE(sameBits(compute({joined}, kDay, 2).psd, one.psd));
    // Taken as two runs instead, the segments across the boundary (from :29.5 and :30) go.
    const hl::MinuteLevels split = compute({reference::runOf(a), reference::runOf(b)}, kDay, 2);
    EXPECT_EQ(split.segments, (std::vector<uint16_t>{117, 119}));
    // No time is missing between the two runs, so the effort stays full although two segments are
    // lost.
    EXPECT_EQ(split.effort, one.effort);
    EXPECT_TRUE(sameBits(minuteRow(split, 1), minuteRow(one, 1)));
}

TEST(MinuteLevels, ResultsAreTheSameBitsOnAnyNumberOfThreads) {
    constexpr int kRate = 3000; // a size no other test plans, so that threads plan it together
    constexpr int kSpans = 6, kMinutes = 4;
    const auto r = recording(kDay, kRate,
                             reference::noise(std::size_t(kRate) * 60 * kMinutes * kSpans, 500, 8));
    // Both vectors get their full size before the threads start, so each thread writes only its
    // own element and nothing is moved under it.
    std::vector<hl::MinuteLevels> alone(kSpans), together(kSpans);
    const auto span = [&](int s, std::vector<hl::MinuteLevels>& out) {
        std::string error;
        auto levels = hl::computeMinutes(std::vector<hl::LevelsRun>{reference::runOf(r)},
                                         kDay + int64_t(s) * 60 * kMinutes, kMinutes, {}, &error);
        if (levels) out[s] = std::move(*levels);
    };
    {
        std::vector<std::jthread> threads;
        // A thread copies its arguments, so std::ref is needed to let the lambda write into this
        // vector.
        for (int s = 0; s < kSpans; ++s)
            threads.emplace_back(span, s, std::ref(together));
    }
    // This has to come after the threads: run first, it would already have planned this size, and
    // the threads would no longer plan it together. The jthreads join at the end of the block
    // above, so their results are complete by now.
    for (int s = 0; s < kSpans; ++s)
        span(s, alone);
    for (int s = 0; s < kSpans; ++s) {
        ASSERT_EQ(together[s].psd.size(), std::size_t(kMinutes) * together[s].bands.size());
        EXPECT_TRUE(sameBits(together[s].psd, alone[s].psd)) << "span " << s;
    }
}

TEST(MinuteLevels, ReadsOnlyTheFramesOfTheSpanInOrder) {
    constexpr int kRate = 1000;
    // The recording runs from an hour before kDay to two hours after it, so there are frames to
    // leave unread on both sides of the span.
    const auto r = recording(kDay - 3600, kRate, reference::noise(kRate * 3 * 3600, 100, 9));
    hl::LevelsRun run = reference::runOf(r);
    std::vector<std::pair<uint64_t, std::size_t>> reads;
    run.read = [r, &reads](uint64_t first, float* dst, std::size_t n, std::string*) {
        reads.emplace_back(first, n);
        std::copy_n(r->samples.begin() + std::ptrdiff_t(first), n, dst);
        return true;
    };
    compute({run}, kDay + 600, 10);
    ASSERT_FALSE(reads.empty());
    // The span starts 3600 + 600 = 4200 s into the recording, and after ten minutes it ends at
    // 4800 s.
    EXPECT_EQ(reads.front().first, uint64_t(4200) * kRate);
    // Each read starts where the one before it ended. Segments overlap by half, but their shared
    // samples must not be read a second time.
    for (std::size_t i = 1; i < reads.size(); ++i)
        EXPECT_EQ(reads[i].first, reads[i - 1].first + reads[i - 1].second);
    EXPECT_EQ(reads.back().first + reads.back().second, uint64_t(4800) * kRate);
}

TEST(MinuteLevels, RefusesWhatItCannotCompute) {
    const auto r = recording(kDay, 1000, reference::noise(60000, 100, 10));
    hl::LevelsRun failing = reference::runOf(r);
    // The message of the callback has to reach the caller, since it names the file that could not
    // be read.
    failing.read = [](uint64_t, float*, std::size_t, std::string* error) {
        *error = "a.dat: Cannot read: Input/output error";
        return false;
    };
    hl::LevelsRun other = reference::runOf(recording(kDay, 2000, {}));
    // The frames place this run in the minute asked for, beside the one at 1000 Hz; a run with
    // another rate outside the span is accepted, as an earlier test shows.
    other.frames = 10;
    hl::LevelsRun fractional = reference::runOf(r);
    // A rate of 999.5 Hz would put 499.75 samples between the starts of two segments, so they
    // could not all begin on a sample.
    fractional.sampleRate = 999.5;
    const struct {
        const char* name;
        std::vector<hl::LevelsRun> runs;
        int64_t first;
        const char* text;
    } cases[] = {
        {"a read fails", {failing}, kDay, "a.dat: Cannot read: Input/output error"},
        {"two rates",
         {reference::runOf(r), other},
         kDay,
         "different sample rates (1000 and 2000 Hz)"},
        {"a fractional rate", {fractional}, kDay, "999.5 Hz is not a whole number"},
        {"no runs", {}, kDay, "No recordings"},
        {"not on a minute", {reference::runOf(r)}, kDay + 30, "whole UTC minute"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(hl::computeMinutes(c.runs, c.first, 1, {}, &error)) << c.name;
        EXPECT_NE(error.find(c.text), std::string::npos) << c.name << ": " << error;
    }
}

TEST(MinuteLevels, DaysTouchedByRuns) {
    // Only start, rate and length matter for finding days, so these runs have no read callback.
    const auto run = [](double start, double seconds) {
        hl::LevelsRun r;
        r.startTime = start;
        r.sampleRate = 100;
        r.frames = uint64_t(seconds * 100);
        return r;
    };
    const std::vector<hl::LevelsRun> runs = {run(kDay + 86000, 400),         // to midnight exactly
                                             run(kDay + 2 * 86400 - 10, 20), // across one
                                             run(kDay + 5, 10)};
    EXPECT_EQ(hl::daysTouched(runs), (std::vector<int64_t>{kDay, kDay + 86400, kDay + 2 * 86400}));
    // Only the recorded time within the window counts.
    EXPECT_EQ(hl::daysTouched(runs, kDay + 100, kDay + 86400 + 5), (std::vector<int64_t>{kDay}));
    // Without an end the window stays open. It cuts the second run to 5 s before midnight and 10 s
    // after, which still touches both days.
    EXPECT_EQ(hl::daysTouched(runs, kDay + 2 * 86400 - 5),
              (std::vector<int64_t>{kDay + 86400, kDay + 2 * 86400}));
    // One run ends at the very start of this window and another starts at its very end, so neither
    // has any time inside it.
    EXPECT_EQ(hl::daysTouched(runs, kDay + 15, kDay + 86000), (std::vector<int64_t>{}));
    EXPECT_EQ(hl::utcDayStart(kDay + 86399.99), kDay);
    // The day start rounds downwards, so one second before 1970 belongs to the day from -86400;
    // cutting towards zero would give 0.
    EXPECT_EQ(hl::utcDayStart(-1), -86400);
}

} // namespace

namespace {

TEST(LevelProducts, BroadbandTextsAndWhatARateCannotGive) {
    const struct {
        const char* text;
        std::optional<hl::Broadband> band;
        const char* error;
    } texts[] = {
        {"10-1000", hl::Broadband{10, 1000}, ""},
        {"0-0.5", hl::Broadband{0, 0.5}, ""},
        {"1000-10", std::nullopt, "The band 1000-10 does not run upwards"},
        {"10", std::nullopt, "'10' is not a band LO-HI in Hz, such as 10-1000."},
        {"10-", std::nullopt, "is not a band LO-HI"},
        {"a-b", std::nullopt, "is not a band LO-HI"},
        {"10-1e999", std::nullopt, "is not a band LO-HI"},
    };
    // The last text has the right form, but 1e999 is beyond the range of a double and so is not
    // accepted as a number. A lower edge of 0 is fine.
    for (const auto& t : texts) {
        std::string error;
        EXPECT_EQ(hl::parseBroadband(t.text, &error), t.band) << t.text;
        EXPECT_NE(error.find(t.error), std::string::npos) << t.text << ": " << error;
        if (t.band) {
            // An accepted band must turn back into exactly the text it came from.
            EXPECT_EQ(hl::broadbandText(*t.band), t.text);
        }
    }

    // At 20 Hz the Nyquist frequency is 10 Hz. The band 1-11 passes it, and so does the lowest
    // decidecade, whose upper edge is 10^1.05, about 11.2 Hz.
    const auto r = recording(kDay, 20, std::vector<float>(20 * 60, 100));
    hl::LevelProducts above, low;
    above.broadband = {{1, 11}};
    low.decidecades = true;
    for (const auto& [products, error] :
         {std::pair{above, "The band 1-11 Hz reaches above the Nyquist frequency, 10 Hz at 20 Hz."},
          std::pair{low, "No decidecade band from 10 Hz fits below the Nyquist frequency"}}) {
        std::string got;
        // Products that the rate cannot give make the whole computation fail; they are not left
        // out silently.
        EXPECT_FALSE(hl::computeMinutes(std::vector{reference::runOf(r)}, kDay, 1, {}, &got,
                                        nullptr, products));
        EXPECT_NE(got.find(error), std::string::npos) << got;
    }
}

} // namespace
