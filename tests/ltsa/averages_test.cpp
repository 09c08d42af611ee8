// The averages' values against a plain DFT, their level for white noise, their boundaries at the
// breaks between runs, and their independence of the number of threads.
#include "analysis/ltsa/averages.h"
#include "recordings/sample_range.h"
#include "store/fill.h"
#include "support/ltsa_store_dir.h"

#include "recordings.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>

namespace hs = haru;
using namespace ltsa_test;

namespace {

struct Collected {
    double startTime;
    float effort;
    std::vector<float> power;
};

// Every average of every member of the runs, in order.
std::vector<Collected> averagesOf(const std::vector<hs::ChannelRun>& runs,
                                  const hs::LtsaSettings& settings) {
    std::vector<Collected> all;
    for (const hs::ChannelRun& run : runs) {
        hs::LtsaGeometry g;
        std::string error;
        EXPECT_TRUE(hs::ltsaGeometry(settings, run.sampleRate, &g, &error)) << error;
        hs::AverageComputer computer(g);
        for (std::size_t m = 0; m < run.members.size(); ++m)
            EXPECT_TRUE(computer.compute(
                run, hs::memberSpan(g, run, m),
                [&all](const hs::LtsaAverage& a, std::string*) {
                    all.push_back({a.startTime, a.effort, {a.power.begin(), a.power.end()}});
                    return true;
                },
                nullptr, &error))
                << error;
    }
    return all;
}

// The one-sided power spectral density (FS²/Hz) of one periodic-Hann-windowed frame, by a
// direct DFT.
std::vector<double> referenceDensity(const std::vector<float>& frame, double rate) {
    const std::size_t n = frame.size();
    double windowPower = 0;
    std::vector<double> windowed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
        windowed[i] = frame[i] / hs::kFullScale * w;
        windowPower += w * w;
    }
    std::vector<double> density(n / 2 + 1);
    for (std::size_t k = 0; k < density.size(); ++k) {
        std::complex<double> sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += windowed[i] *
                   std::polar(1.0, -2 * std::numbers::pi * double(k * i % n) / double(n));
        const bool single = k == 0 || 2 * k == n;
        density[k] = (single ? 1 : 2) * std::norm(sum) / (rate * windowPower);
    }
    return density;
}

TEST(LtsaAverages, EachIsTheMeanDensityOfTheWholeTransformsInside) {
    // 16 Hz, 1 Hz bins: transforms of 16 frames; averages of 3.5 s hold three whole transforms and
    // 8 frames that no transform uses.
    Recordings recordings({{kFirstDay, 16, {190}, 3000, {{3, 8000, 0, 2e9}}}});
    const auto runs = recordings.runs();
    hs::LtsaSettings settings;
    settings.average = 3.5;
    const auto averages = averagesOf(runs, settings);
    ASSERT_EQ(averages.size(), 3u); // 56 frames each; the rest (22 frames) is under half of one
    for (std::size_t a = 0; a < averages.size(); ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(averages[a].startTime, kFirstDay + 3.5 * double(a));
        EXPECT_EQ(averages[a].effort, 3.5f);
        std::vector<double> mean(9, 0.0);
        for (int t = 0; t < 3; ++t) {
            std::vector<float> frame(16);
            ASSERT_TRUE(runs[0].read(56 * a + 16 * t, frame.data(), 16, nullptr));
            const auto density = referenceDensity(frame, 16);
            for (std::size_t k = 0; k < mean.size(); ++k)
                mean[k] += density[k] / 3;
        }
        ASSERT_EQ(averages[a].power.size(), mean.size());
        for (std::size_t k = 0; k < mean.size(); ++k)
            EXPECT_NEAR(averages[a].power[k], mean[k], 1e-5 * mean[3] + 1e-6 * mean[k]) << k;
    }
}

TEST(LtsaAverages, WhiteNoiseReadsTwiceItsVarianceOverTheRate) {
    const double rate = 1000, rms = 1000;
    Recordings recordings({{kFirstDay, rate, {120'000}, rms, {}}});
    hs::LtsaSettings settings;
    settings.average = 60;
    const auto averages = averagesOf(recordings.runs(), settings);
    ASSERT_EQ(averages.size(), 2u);
    const double expected = 10 * std::log10(2 * std::pow(rms / hs::kFullScale, 2) / rate);
    for (const Collected& a : averages) {
        double sum = 0;
        for (std::size_t k = 1; k + 1 < a.power.size(); ++k)
            sum += a.power[k];
        EXPECT_NEAR(10 * std::log10(sum / double(a.power.size() - 2)), expected, 0.2);
    }
}

TEST(LtsaAverages, NeverMixSamplesOfTwoRuns) {
    // A quiet run, then after a break a loud one: each is cut from its own start, so every average
    // holds the level of one run only, whether the break is a gap or no time at all.
    for (const double breakSeconds : {0.5, 0.0, 7.25}) {
        SCOPED_TRACE(breakSeconds);
        const double rate = 100, quietEnd = kFirstDay + 1003;
        Recordings recordings({{kFirstDay, rate, {40'000, 60'300}, 30, {}},
                               {quietEnd + breakSeconds, rate, {50'000}, 3000, {}}});
        hs::LtsaSettings settings;
        settings.average = 60;
        const auto averages = averagesOf(recordings.runs(), settings);
        const double quiet = 10 * std::log10(2 * std::pow(30 / hs::kFullScale, 2) / rate);
        const double loud = quiet + 40;
        int quietOnes = 0, loudOnes = 0;
        for (const Collected& a : averages) {
            double sum = 0;
            for (std::size_t k = 1; k + 1 < a.power.size(); ++k)
                sum += a.power[k];
            const double level = 10 * std::log10(sum / double(a.power.size() - 2));
            const bool isLoud = a.startTime >= quietEnd + breakSeconds;
            EXPECT_NEAR(level, isLoud ? loud : quiet, 1.0) << a.startTime;
            // The loud run's averages begin at its own start, every 60 s.
            if (isLoud) {
                EXPECT_DOUBLE_EQ(std::fmod(a.startTime - (quietEnd + breakSeconds), 60), 0);
            }
            (isLoud ? loudOnes : quietOnes) += 1;
        }
        // 1003 s: 16 whole averages and 43 s kept as a last one; 500 s: 8 and 20 s dropped.
        EXPECT_EQ(quietOnes, 17);
        EXPECT_EQ(loudOnes, 8);
        EXPECT_EQ(averages[16].effort, 43.0f);
    }
}

TEST(LtsaAverages, EntriesAreTheSameToTheBitForAnyNumberOfThreadsOrMemberByMember) {
    // Averages of 700 s over day files: most files' last average reads into the next file.
    Recordings recordings({{kFirstDay, 32, days(3, 32), 200, {{5, 3000, kFirstDay, 2e9}}},
                           {kFirstDay + 4.5 * kDay, 32, {100'000, 200'000}, 900, {}}});
    const auto runs = recordings.runs();
    hs::LtsaSettings settings;
    settings.average = 700;
    std::vector<std::map<std::string, fixtures::Bytes>> contents;
    for (const int threads : {1, 3, 8}) {
        fixtures::StoreDir store;
        std::string error;
        hs::LtsaFillSummary summary;
        ASSERT_TRUE(hs::fillLtsaCache(runs, settings, 0, 4e9, store.store(), threads, nullptr,
                                      &error, &summary))
            << error;
        EXPECT_EQ(summary.computed, 5u);
        contents.push_back(store.contents());
    }
    // Each member on its own, last first, as separate tasks would.
    fixtures::StoreDir alone;
    for (std::size_t r = runs.size(); r-- > 0;)
        for (std::size_t m = runs[r].members.size(); m-- > 0;) {
            std::string error;
            ASSERT_TRUE(hs::updateLtsaEntry(runs[r], m, settings, alone.store(), &error)) << error;
        }
    contents.push_back(alone.contents());
    EXPECT_EQ(contents[0], contents[1]);
    EXPECT_EQ(contents[0], contents[2]);
    EXPECT_EQ(contents[0], contents[3]);
}

TEST(LtsaAverages, AMemberWhoseSamplesFailIsLeftOutAndTheOthersAreComputed) {
    Recordings recordings({{kFirstDay, 32, days(3, 32), 200, {}}});
    auto runs = recordings.runs();
    const hs::RunReader good = runs[0].read;
    runs[0].read = [good](uint64_t first, float* dst, std::size_t n, std::string* error) {
        if (first >= 32 * kDay && first < 64 * kDay) {
            *error = "0.1: Cannot read at frame " + std::to_string(first) + ": Input/output error";
            return false;
        }
        return good(first, dst, n, error);
    };
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        fixtures::StoreDir dir;
        hs::LtsaStore& store = dir.store();
        std::string error;
        hs::LtsaFillSummary summary;
        ASSERT_TRUE(hs::fillLtsaCache(runs, {}, 0, 4e9, store, threads, nullptr, &error, &summary))
            << error;
        EXPECT_EQ(summary.failures,
                  (std::vector<hs::LtsaFailure>{
                      {0, 1, "0.1: Cannot read at frame 2764800: Input/output error"}}));
        EXPECT_EQ(summary.computed, 2u);
        // Asked again, the failing member is tried again and the others are current.
        ASSERT_TRUE(hs::fillLtsaCache(runs, {}, 0, 4e9, store, threads, nullptr, &error, &summary));
        EXPECT_EQ(summary.failures.size(), 1u);
        EXPECT_EQ(summary.computed, 0u);
        EXPECT_EQ(summary.current, 2u);
        // Without a summary to list it in, the failure fails the fill.
        EXPECT_FALSE(hs::fillLtsaCache(runs, {}, 0, 4e9, store, threads, nullptr, &error));
        EXPECT_EQ(error, "0.1: Cannot read at frame 2764800: Input/output error");
    }
}

} // namespace
