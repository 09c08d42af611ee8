// The detector in core: its grid, the noise's median, events in frames, and the events of a
// generated deployment of calls against the truth, the same for any cut of the work.
#include "detect/detector.h"

#include "call_deployment.h"
#include "deployment/generator.h"
#include "deployment/scan.h"
#include "detect/event_frames.h"
#include "detect/running_median.h"
#include "levels/signal_deployment.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace hd = haru;

namespace {

using deploymenttest::kT0;

// Checks the detector from its parts up to the whole: grid, sliding median and event rules are
// tried on small tables, then detection runs on generated recordings whose calls are known. A
// recording test writes a directory, scans it into a deployment, has detectUnits cut it into units
// and gives those to detectEvents with the same settings; event times are compared as seconds
// after kT0. The CallDeployment tests share one directory and its scan, made once for the suite,
// so a test that needs other files writes its own.
TEST(DetectGrid, FramesAndBinsFollowTheRateAndTheSettings) {
    struct Case {
        double rate, low, high;
        int fft;
        int wantFft, wantFirstBin, wantLastBin;
    };
    // An fft of 0 lets the grid choose the power of two nearest 0.1 s of samples. The band is
    // rounded inwards: at 1000 Hz and 512 points a bin is 1.953 Hz wide, so 100 Hz lies at bin
    // 51.2 and gives 52, and 300 Hz at 153.6 and gives 153. That row alone tells this from
    // rounding to the nearest bin.
    const Case cases[] = {
        {2000, 100, 400, 0, 256, 13, 51},       // 200 samples: 256 is nearest
        {64000, 1000, 2000, 0, 8192, 128, 256}, // 6400 samples: 8192 is nearest
        {1000, 100, 300, 0, 128, 13, 38},       {1000, 100, 300, 512, 512, 52, 153},
        {1000, 0, 500, 0, 128, 0, 64}, // the band may reach 0 Hz and half the rate
    };
    for (const Case& c : cases) {
        hd::DetectSettings s;
        s.lowHz = c.low;
        s.highHz = c.high;
        s.fft = c.fft;
        std::string error;
        const auto grid = hd::detectGrid(s, c.rate, &error);
        ASSERT_TRUE(grid) << error;
        EXPECT_EQ(grid->fft, c.wantFft) << c.rate;
        EXPECT_EQ(grid->hop, c.wantFft / 2);
        EXPECT_EQ(grid->firstBin, c.wantFirstBin) << c.rate << " " << c.low;
        EXPECT_EQ(grid->lastBin, c.wantLastBin) << c.rate << " " << c.high;
    }
}

TEST(DetectGrid, DurationsBecomeWholeFrames) {
    hd::DetectSettings s;
    s.lowHz = 100;
    s.highHz = 300;
    s.minDuration = 0.32;    // 5 hops of 0.064 s exactly
    s.maxDuration = 0.63;    // 9.8 hops: 9
    s.minSeparation = 0.192; // 3 hops: a gap of 2 frames merges, 3 does not
    s.noiseWindow = 1.0;     // 15.6 hops: 7 each side
    std::string error;
    const auto grid = hd::detectGrid(s, 1000, &error);
    ASSERT_TRUE(grid) << error;
    EXPECT_EQ(grid->shortestEvent, 5u);
    EXPECT_EQ(grid->longestEvent, 9u);
    EXPECT_EQ(grid->widestMerge, 2u);
    EXPECT_EQ(grid->noiseHalf, 7u);
    // A frame counts once all its 128 samples are there, and the next one needs a further hop of
    // 64: 191 samples hold one frame, 192 hold two.
    EXPECT_EQ(grid->framesOf(127), 0u);
    EXPECT_EQ(grid->framesOf(128), 1u);
    EXPECT_EQ(grid->framesOf(128 + 63), 1u);
    EXPECT_EQ(grid->framesOf(128 + 64), 2u);
    // A frame stands for the hop-long stretch at its middle: frame 0 reads samples 0 to 127 and
    // stands for 32 to 95, frame 1 for 96 to 159. firstFrameFrom goes back from a sample, rounding
    // up, so 33 already gives frame 1.
    EXPECT_EQ(grid->stretchStart(0), 32u);
    EXPECT_EQ(grid->firstFrameFrom(32), 0u);
    EXPECT_EQ(grid->firstFrameFrom(33), 1u);
    EXPECT_EQ(grid->firstFrameFrom(96), 1u);
}

TEST(DetectGrid, SettingsThatCannotWorkAreRefusedWithWhatToChange) {
    struct Case {
        double low, high, threshold, minDuration, maxDuration;
        int fft;
        double rate;
        const char* words;
    };
    // The last two rows depend on the grid at 1000 Hz. Bins are 7.8125 Hz apart, so 101 to 101.5
    // Hz falls between bin 12 at 93.75 Hz and bin 13 at 101.5625 Hz and holds neither. A maximum
    // of 0.03 s is shorter than one hop of 0.064 s, so it leaves room for no whole frame.
    const Case cases[] = {
        {300, 100, 10, 0.1, 10, 0, 1000, "is not a band"},
        {100, 300, 0, 0.1, 10, 0, 1000, "threshold"},
        {100, 300, 10, 2, 1, 0, 1000, "longer than the maximum duration"},
        {100, 300, 10, 0.1, 10, 100, 1000, "power of two"},
        {100, 300, 10, 0.1, 5000, 0, 1000, "maximum duration"},
        {100, 600, 10, 0.1, 10, 0, 1000, "above half the sample rate"},
        {101, 101.5, 10, 0.1, 10, 0, 1000, "widen the band"},
        {100, 300, 10, 0.02, 0.03, 0, 1000, "No event fits"},
    };
    for (const Case& c : cases) {
        hd::DetectSettings s;
        s.lowHz = c.low;
        s.highHz = c.high;
        s.thresholdDb = c.threshold;
        s.minDuration = c.minDuration;
        s.maxDuration = c.maxDuration;
        s.fft = c.fft;
        std::string error;
        // What the settings show by themselves is refused first; the rest needs the sample rate,
        // so the grid must refuse it and fill error.
        if (const auto problem = hd::detectSettingsProblem(s))
            error = *problem;
        else
            EXPECT_FALSE(hd::detectGrid(s, c.rate, &error));
        EXPECT_NE(error.find(c.words), std::string::npos) << c.words << ": " << error;
    }
}

TEST(SlidingLowerMedians, MatchSortingEachWindow) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> value(0, 20); // many ties
    for (const size_t count : {1, 2, 7, 60}) {
        std::vector<double> v(count);
        for (double& x : v)
            x = value(random);
        for (const size_t half : {0, 1, 3, 40}) {
            // The second range asks for part of the output, 20 to 45 of 60 values. Its windows
            // still read neighbours outside the range, and the result for begin lands at index 0
            // of got.
            for (const auto& [begin, end] :
                 {std::pair<size_t, size_t>{0, count}, {count / 3, count - count / 4}}) {
                if (begin >= end) continue;
                std::vector<double> got(end - begin);
                hd::slidingLowerMedians(v.data(), count, half, begin, end, got.data());
                for (size_t i = begin; i < end; ++i) {
                    std::vector<double> w(v.begin() + std::ptrdiff_t(i > half ? i - half : 0),
                                          v.begin() +
                                              std::ptrdiff_t(std::min(count, i + half + 1)));
                    std::sort(w.begin(), w.end());
                    // The lower middle is index 2 of 5 sorted values and index 1 of 4. It is a
                    // value from the data, not a mean of two, so exact equality can be asked for.
                    EXPECT_EQ(got[i - begin], w[(w.size() - 1) / 2])
                        << count << " " << half << " " << i;
                }
            }
        }
    }
}

// Flags as text: '#' above the threshold.
std::vector<uint8_t> flags(const std::string& text) {
    std::vector<uint8_t> f;
    for (const char c : text)
        f.push_back(c == '#');
    return f;
}

// Frames are numbered within the run: the text's first character is frame windowFirst, and a
// wanted event is its first and last frame, both included. Flagged frames are joined across gaps
// of up to widestMerge, then judged by length, then given to the unit whose range, ownFirst up to
// but not including ownEnd, holds their first frame. Neighbouring units that both see an event
// thus report it once.
TEST(EventsInWindow, MergeKeepAndOwnAsAWholeRunWould) {
    hd::DetectGrid grid;
    grid.shortestEvent = 2;
    grid.longestEvent = 6;
    grid.widestMerge = 1;
    struct Case {
        const char* above;
        uint64_t windowFirst;
        // False when the run goes on after the window; an event too near the window's end then has
        // no known last frame and is left out.
        bool runEnd;
        uint64_t ownFirst, ownEnd;
        std::vector<hd::FrameEvent> want;
    };
    // Joining has to come before the length check, or frames 2 and 4 of the second row would each
    // be too short. In the row with 10 and 13, frames 12, 13 and 15 join into an event that begins
    // at 12, so the unit from 13 leaves it out although most of it lies inside.
    const Case cases[] = {
        {"..##..###...", 0, true, 0, 12, {{2, 3}, {6, 8}}},
        {"..#.#..#....", 0, true, 0, 12, {{2, 4}}}, // one frame apart merges; one alone is short
        {"..#..#......", 0, true, 0, 12, {}},       // two apart do not merge
        {".#######....", 0, true, 0, 12, {}},       // longer than the longest
        {".######.....", 0, true, 0, 12, {{1, 6}}}, // as long as the longest
        {"##..........", 0, true, 0, 12, {{0, 1}}}, // the run's first frame
        {"##..........", 5, false, 6, 12, {}},      // begins before the unit
        {"..##.#......", 10, false, 13, 20, {}},    // its chain began before the unit
        {"...##.......", 10, false, 13, 20, {{13, 14}}},
        {"........##..", 0, false, 0, 8, {}},     // begins after the unit
        {"......##", 0, true, 0, 8, {{6, 7}}},    // ends at the run's end
        {"......##", 0, false, 0, 8, {}},         // might go on
        {"......##..", 0, false, 0, 8, {{6, 7}}}, // two below close it
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            hd::eventsInWindow(flags(c.above), c.windowFirst, c.runEnd, c.ownFirst, c.ownEnd, grid),
            c.want)
            << c.above << " from " << c.windowFirst;
}

// Two files at 1 kHz overlapping by 2 s, then one at 2 kHz after a gap; a tone of 200 Hz in the
// overlap, one in the second file after it and one in the third, each some 20 dB above the noise.
TEST(DetectAcrossBreaks, AnOverlapGivesItsEventOnceAndEachRateItsOwnGrid) {
    fixtures::TempDir dir;
    // Makes the signal for one sample rate. index / rate is the time on the deployment's clock, so
    // both overlapping files carry the same tone at 58.5 s. The returned function keeps copies of
    // rate, calls and noise because it outlives this call.
    const auto tones = [](int rate, std::vector<std::pair<double, double>> calls) {
        const levelstest::Signal noise = levelstest::noise(200, 3);
        return [=](int64_t index, unsigned channel) {
            const double t = double(index) / rate;
            double v = noise(index, channel);
            for (const auto& [begin, end] : calls)
                if (t >= begin && t < end) v += 1200 * std::sin(2 * std::numbers::pi * 200 * t);
            return v;
        };
    };
    const std::vector<std::pair<double, double>> calls = {{58.5, 59.5}, {80, 81}, {210, 211}};
    levelstest::writePieces(dir.path(), 1000, 1, {{"A.001", 0, 60}, {"A.002", 58, 60}},
                            tones(1000, calls));
    levelstest::writePieces(dir.path(), 2000, 1, {{"B.001", 200, 30}}, tones(2000, calls));
    deploymenttest::loadModule();
    hd::NoProgress quiet;
    const hd::Deployment d = hd::scanDeployment({dir.path()}, {}, quiet);
    // An overlap breaks a run just as a gap does: 0 to 60 s, 58 to 118 s and 200 to 230 s.
    ASSERT_EQ(d.runs().size(), 3u);
    hd::DetectSettings s;
    s.lowHz = 150;
    s.highHz = 250;
    s.noiseWindow = 20;
    std::string error;
    const auto events = hd::detectEvents(d, s, hd::detectUnits(d, s), 2, quiet, &error);
    ASSERT_TRUE(events) << error;
    ASSERT_EQ(events->size(), 3u);
    // The tone recorded twice is expected from the earlier run, which leaves run 1 with the tone
    // at 80 s.
    const size_t runs[] = {0, 1, 2};
    for (size_t i = 0; i < 3; ++i) {
        const hd::DetectedEvent& e = (*events)[i];
        EXPECT_EQ(e.run, runs[i]);
        const double hop = double(hd::detectGrid(s, d.runs()[e.run].sampleRate, &error)->hop) /
                           d.runs()[e.run].sampleRate;
        EXPECT_NEAR(e.beginTime - kT0, calls[i].first, hop);
        EXPECT_NEAR(e.endTime - kT0, calls[i].second, hop);
        // About one bin, which is 7.8125 Hz wide at 1000 Hz with 128 points.
        EXPECT_NEAR(e.peakFrequency, 200, 8);
    }
}

// The pointers are static because SetUpTestSuite runs before any test object exists. The tests
// share what they point to, so a test must leave the directory and the deployment as it found
// them.
class CallDeployment : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new fixtures::TempDir;
        detecttest::writeCallDeployment(dir->path());
        deploymenttest::loadModule();
        hd::NoProgress quiet;
        deployment = new hd::Deployment(hd::scanDeployment({dir->path()}, {}, quiet));
    }
    static void TearDownTestSuite() {
        delete deployment;
        delete dir;
    }
    // Returns a new copy, so a test can change fields without affecting another. The 6 dB
    // threshold lies below the 10 dB from which a call has to be found.
    static hd::DetectSettings settings() {
        hd::DetectSettings s;
        s.lowHz = detecttest::kBandLow;
        s.highHz = detecttest::kBandHigh;
        s.thresholdDb = 6;
        return s;
    }
    static std::vector<hd::DetectedEvent>
    detect(const hd::DetectSettings& s, const std::vector<hd::DetectUnit>& units, unsigned jobs) {
        hd::NoProgress quiet;
        std::string error;
        auto events = hd::detectEvents(*deployment, s, units, jobs, quiet, &error);
        // GoogleTest's fatal assertions need a function returning void, so a failure is recorded
        // here and the caller goes on with an empty list.
        EXPECT_TRUE(events) << error;
        return events ? *events : std::vector<hd::DetectedEvent>{};
    }
    static inline fixtures::TempDir* dir = nullptr;
    static inline hd::Deployment* deployment = nullptr;
};

// Compares both ways: an event that overlaps no call is false, and a strong call without an event
// is missed. Calls under 10 dB may explain an event but need not be found.
TEST_F(CallDeployment, FindsTheCallsAtTheirTimesAndBands) {
    ASSERT_EQ(deployment->runs().size(), 2u);
    const hd::DetectSettings s = settings();
    ASSERT_FALSE(hd::detectProblem(*deployment, s));
    const std::vector<hd::DetectedEvent> events = detect(s, hd::detectUnits(*deployment, s), 4);
    const double hop = double(detecttest::kHop) / detecttest::kRate;

    size_t strong = 0, found = 0, falseEvents = 0;
    std::vector<int> matches(detecttest::calls().size());
    for (const hd::DetectedEvent& e : events) {
        bool matched = false;
        for (size_t i = 0; i < detecttest::calls().size(); ++i) {
            const detecttest::Call& c = detecttest::calls()[i];
            if (e.beginTime < kT0 + c.recordedEnd() && e.endTime > kT0 + c.begin) {
                matched = true;
                ++matches[i];
                EXPECT_GE(e.peakFrequency, c.lowHz - 10) << c.begin;
                EXPECT_LE(e.peakFrequency, c.highHz + 10) << c.begin;
                // The event already counts as matched; for a weak call its edges and level are not
                // checked.
                if (c.snrDb < 10) continue;
                EXPECT_NEAR(e.beginTime - kT0, c.begin, hop) << c.begin;
                EXPECT_NEAR(e.endTime - kT0, c.recordedEnd(), hop) << c.begin;
                EXPECT_GT(e.peakSnrDb, c.snrDb - 3) << c.begin;
            }
        }
        falseEvents += !matched;
    }
    for (size_t i = 0; i < detecttest::calls().size(); ++i) {
        const detecttest::Call& c = detecttest::calls()[i];
        if (c.snrDb < 10) continue;
        ++strong;
        found += matches[i] > 0;
        EXPECT_LE(matches[i], 1) << "the call at " << c.begin << " s is cut in pieces";
    }
    // Keeps the share below from resting on a handful of calls. With 41 strong calls it asks for
    // 38.95, so two may be missed.
    ASSERT_GT(strong, 40u);
    EXPECT_GE(double(found), 0.95 * double(strong)) << found << " of " << strong;
    EXPECT_LE(double(falseEvents), 0.05 * double(events.size())) << falseEvents;
}

TEST_F(CallDeployment, TheSameEventsForAnyCutOfTheWorkAndAnyThreads) {
    hd::DetectSettings s = settings();
    // Gaps of up to nearly half a second must now be bridged, wherever a cut between units falls,
    // so a unit depends more on the frames around it.
    s.minSeparation = 0.5;
    s.maxDuration = 3;
    const std::vector<hd::DetectUnit> units = hd::detectUnits(*deployment, s);
    ASSERT_GT(units.size(), 6u);
    const std::vector<hd::DetectedEvent> one = detect(s, units, 1);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(detect(s, units, 7), one);
    // Each run as a single unit: what the units read around themselves is all they need.
    std::vector<hd::DetectUnit> whole;
    for (size_t r = 0; r < deployment->runs().size(); ++r) {
        std::string error;
        const auto grid = hd::detectGrid(s, deployment->runs()[r].sampleRate, &error);
        // Runs from frame 0 to the run's last, so no cut falls inside the run.
        whole.push_back({r, 0, 0, grid->framesOf(deployment->runs()[r].frames)});
    }
    EXPECT_EQ(detect(s, whole, 1), one);
    // Day by day, as a cluster's tasks take them, gathered and sorted.
    std::vector<hd::DetectedEvent> gathered;
    for (const int64_t day : hd::detectDays(units)) {
        std::vector<hd::DetectUnit> ofDay;
        for (const hd::DetectUnit& u : units)
            if (u.dayStart == day) ofDay.push_back(u);
        // The other days' units are not given here, so an event across midnight must come from one
        // day's list and not from both.
        const auto events = detect(s, ofDay, 2);
        gathered.insert(gathered.end(), events.begin(), events.end());
    }
    // Vectors compare position by position, so the joined lists must first be in the order
    // detectEvents gives.
    hd::sortEvents(gathered);
    EXPECT_EQ(gathered, one);
}

TEST_F(CallDeployment, FileBoundariesChangeNothing) {
    // The same samples in files of an hour: one file for each run.
    fixtures::TempDir hours;
    detecttest::writeCallDeployment(hours.path(), 3600);
    hd::NoProgress quiet;
    const hd::Deployment other = hd::scanDeployment({hours.path()}, {}, quiet);
    // One file to a run leaves no file boundary inside a run to compare against.
    ASSERT_EQ(other.members().size(), 2u);
    const hd::DetectSettings s = settings();
    std::string error;
    const auto events = hd::detectEvents(other, s, hd::detectUnits(other, s), 3, quiet, &error);
    ASSERT_TRUE(events) << error;
    EXPECT_EQ(*events, detect(s, hd::detectUnits(*deployment, s), 3));
}

// The window of 3500 to 3700 s spans the gap between the runs. It picks events by their begin,
// with from included and to excluded, so an event may end after to.
TEST_F(CallDeployment, EventsStopAtTheGapAndTheWindowKeepsThoseThatBeginInIt) {
    hd::DetectSettings s = settings();
    s.from = kT0 + 3500;
    s.to = kT0 + 3700;
    const std::vector<hd::DetectedEvent> events = detect(s, hd::detectUnits(*deployment, s), 2);
    std::vector<double> begins;
    for (const hd::DetectedEvent& e : events) {
        EXPECT_GE(e.beginTime, s.from);
        EXPECT_LT(e.beginTime, s.to);
        begins.push_back(e.beginTime - kT0);
        if (e.run == 0) {
            EXPECT_LE(e.endTime, kT0 + detecttest::kGapStart);
        }
    }
    // The call into the gap ends with the first run; the one after the gap begins the second.
    const auto near = [&](double t) {
        return std::any_of(begins.begin(), begins.end(),
                           [t](double b) { return std::abs(b - t) < 0.1; });
    };
    EXPECT_TRUE(near(3599.1));
    EXPECT_TRUE(near(3620.3));
}

TEST_F(CallDeployment, RefusesWhatTheDeploymentCannotGive) {
    hd::DetectSettings s = settings();
    // Channels count from 0 in the settings and from 1 in the message, hence channel 2 there.
    s.channel = 1;
    auto problem = hd::detectProblem(*deployment, s);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("There is no channel 2: the recording has 1 channel."),
              std::string::npos)
        << *problem;
    // Starts again from fresh settings, so that the channel is not what gets refused.
    s = settings();
    s.from = kT0 + 86400;
    problem = hd::detectProblem(*deployment, s);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("No recorded time from"), std::string::npos) << *problem;
    EXPECT_EQ(*hd::detectProblem(hd::Deployment{}, settings()),
              "No recordings found in the paths given.");
}

} // namespace
