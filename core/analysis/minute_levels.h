// One-minute hybrid millidecade spectra from continuous runs of one channel.
//
// Minutes are aligned to UTC (:00). Segment j (0..118) of a minute starts at the first sample
// whose time is at or after the minute's start + 0.5 j s and is one second long (nfft = the
// sample rate, so bins are 1 Hz wide); a minute holds the segments that lie wholly inside one run
// (and so inside the minute): 119 for a full minute. The minute's spectrum is the mean of its
// segments' Welch densities (analysis/welch.h), averaged into the bands of analysis/hmd_bands.h,
// calibrated at each band's centre and given in dB. A minute without a whole segment has NaN
// levels. Its effort is the recorded seconds inside it.
//
// A span of minutes is one unit of work: it reads only the samples inside it, keeps its own
// buffers, and gives the same bits on any thread, so days can run side by side on N threads, in a
// separate process, or one at a time.
#pragma once

#include "analysis/calibration.h"
#include "analysis/hmd_bands.h"
#include "analysis/level_products.h"
#include "analysis/levels_run.h"
#include "base/progress.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace haru {

inline constexpr int kMinuteSeconds = 60;
inline constexpr int kDayMinutes = 1440;
inline constexpr int64_t kDaySeconds = int64_t(kMinuteSeconds) * kDayMinutes;
inline constexpr int kSegmentsPerMinute = 119;
// Times inside a run are counted in hundredths of a second; segments start every 50 of them.
inline constexpr int64_t kHundredths = 100;
inline constexpr int64_t kSegmentStepHundredths = 50;
// Sample rates the computation takes (whole numbers).
inline constexpr double kMinLevelsRate = 1;
inline constexpr double kMaxLevelsRate = 1 << 20;

// The levels of consecutive minutes.
struct MinuteLevels {
    int64_t firstMinute = 0; // seconds since 1970 UTC of the first minute's start
    double sampleRate = 0;
    FrequencyBands bands;
    std::string unit;               // of psd, e.g. "dB re 1 µPa²/Hz"
    std::vector<double> time;       // each minute's start, seconds since 1970 UTC
    std::vector<float> effort;      // recorded seconds inside each minute
    std::vector<uint16_t> segments; // segments averaged in each minute
    std::vector<float> psd;         // minutes × bands, dB; NaN for a minute without segments
    // The products asked for besides, NaN where psd is: decidecade band levels (nominal centres,
    // exact edges) and broadband levels, both in levelUnit.
    std::string levelUnit; // e.g. "dB re 1 µPa²"
    FrequencyBands tolBands;
    std::vector<float> tol; // minutes × tolBands
    std::vector<Broadband> broadband;
    std::vector<float> spl; // minutes × broadband

    std::size_t minutes() const { return time.size(); }
    float level(std::size_t minute, std::size_t band) const {
        return psd[minute * bands.size() + band];
    }
};

// Levels of `minutes` minutes from firstMinute with the bands, units and products of `like`, every
// level NaN and every effort 0: a span to fill with placeMinutes.
MinuteLevels emptyMinutes(const MinuteLevels& like, int64_t firstMinute, std::size_t minutes);
// Copies the minutes of `part`, which begin `offset` minutes after into's first, into `into`.
void placeMinutes(MinuteLevels& into, const MinuteLevels& part, std::size_t offset);

// QARTOD flags, which level products give per minute and band.
enum class QualityFlag : int8_t { good = 1, notEvaluated = 2, questionable = 3, bad = 4 };
inline constexpr const char* kQualityFlagMeanings = "good not_evaluated questionable bad";
// A minute of every segment is good; one of fewer (partial effort) questionable; one without any,
// which has no levels, bad.
QualityFlag minuteQuality(uint16_t segments);

// The first frame of `run` whose time is at or after `time` (seconds since 1970, a multiple of a
// hundredth given in hundredths), or nothing when the run begins more than one sample period
// after it (the frame would not stand at that time on the run's sample grid).
std::optional<uint64_t> firstFrameAtOrAfter(const LevelsRun& run, int64_t timeHundredths);

// Seconds covered by the runs (overlaps counted once) within [from, to).
double recordedSeconds(std::span<const LevelsRun> runs, double from, double to);

// The levels of `minutes` minutes from firstMinute (a whole minute, seconds since 1970 UTC). The
// runs may come in any order and share one sample rate; those outside the span are ignored, and
// where runs overlap the earlier-starting one gives the segment. Progress advances by the
// recorded milliseconds of each minute done. The products' band levels integrate the calibrated
// density of each bin over the band (the hybrid millidecade levels are calibrated at each band's
// centre). Null with the reader's text, or one naming the faulty run, in *error.
std::optional<MinuteLevels> computeMinutes(std::span<const LevelsRun> runs, int64_t firstMinute,
                                           int minutes, const Calibration& calibration,
                                           std::string* error, Progress* progress = nullptr,
                                           const LevelProducts& products = {});

// The 1440 minutes of the UTC day that starts at dayStart (a midnight, seconds since 1970).
std::optional<MinuteLevels> computeDay(std::span<const LevelsRun> runs, int64_t dayStart,
                                       const Calibration& calibration, std::string* error,
                                       Progress* progress = nullptr);

// The UTC midnight at or before a time.
int64_t utcDayStart(double time);
// The UTC days (their midnights, in increasing order) that hold recorded time of the runs within
// [from, to).
std::vector<int64_t> daysTouched(std::span<const LevelsRun> runs,
                                 double from = -std::numeric_limits<double>::infinity(),
                                 double to = std::numeric_limits<double>::infinity());

} // namespace haru
