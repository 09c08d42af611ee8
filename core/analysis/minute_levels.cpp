// Minute by minute: the runs that overlap it, the segments each gives on the 0.5 s grid, Welch
// sums, bands, calibration, dB.
#include "analysis/minute_levels.h"

#include "analysis/decidecade_bands.h"
#include "analysis/welch.h"
#include "base/number_text.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

namespace haru {

namespace {

// Frames asked of a run at a time, beyond the segment in hand.
constexpr std::size_t kReadAhead = 1 << 16;

// Times become whole hundredths of a second, so that placing segments on the grid is integer
// arithmetic, free of rounding.
int64_t hundredthsOf(double time) {
    const Hundredths split = splitHundredths(time);
    return split.seconds * kHundredths + split.hundredths;
}

// The end is exclusive, one sample period after the last sample. It builds on the start rounded to
// hundredths, as runStart and firstFrameAtOrAfter do, so that all three agree on where a run lies.
double runEnd(const LevelsRun& run) {
    return double(hundredthsOf(run.startTime)) / kHundredths + double(run.frames) / run.sampleRate;
}

double runStart(const LevelsRun& run) {
    return double(hundredthsOf(run.startTime)) / kHundredths;
}

// Frames of one run in a sliding buffer: segments ask for increasing frames, and what they share
// with the previous one stays.
class RunWindow {
  public:
    // Returns n frames from `first` on, or null with *error set when the reader fails. The pointer
    // leads into the buffer and holds only until the next call, which may move or overwrite the
    // frames. `limit` bounds reading ahead, not the segment itself.
    const float* frames(const LevelsRun& run, std::size_t runIndex, uint64_t first, std::size_t n,
                        uint64_t limit, std::string* error) {
        // Another run, or a step backwards, makes the buffered frames useless. run_ starts at a
        // value no index has, so the first call lands here as well.
        if (runIndex != run_ || first < start_) {
            run_ = runIndex;
            start_ = first;
            filled_ = 0;
        }
        if (first + n <= start_ + filled_) return buffer_.data() + (first - start_);
        // Keeps the shared tail. At 48000 Hz the first call reads 48000 + 65536 = 113536 frames,
        // which also serves the segments at 24000 and 48000. The one at 72000 needs frames up to
        // 120000, so the 41536 frames from 72000 on move to the front and reading resumes at
        // 113536.
        if (first < start_ + filled_) {
            std::copy(buffer_.begin() + std::ptrdiff_t(first - start_),
                      buffer_.begin() + std::ptrdiff_t(filled_), buffer_.begin());
            filled_ -= std::size_t(first - start_);
        } else {
            filled_ = 0;
        }
        start_ = first;
        // Reads ahead up to `limit`, but takes the whole segment even where `limit` falls inside
        // it.
        const uint64_t end =
            std::max<uint64_t>(first + n, std::min<uint64_t>(first + n + kReadAhead, limit));
        // The buffer only grows, so the kept frames survive and later calls seldom allocate.
        buffer_.resize(std::max<std::size_t>(buffer_.size(), std::size_t(end - first)));
        const std::size_t want = std::size_t(end - first) - filled_;
        // filled_ is raised only after a successful read, so it never counts frames that were not
        // delivered.
        if (!run.read(start_ + filled_, buffer_.data() + filled_, want, error)) return nullptr;
        filled_ += want;
        return buffer_.data();
    }

  private:
    std::vector<float> buffer_;
    std::size_t run_ = std::numeric_limits<std::size_t>::max();
    uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

// Writes to *error without testing it, so callers must pass a real string. A run without frames
// may lack a reader, since it is never read.
bool checkRun(const LevelsRun& run, std::string* error) {
    // Stated as what must hold and then negated, so that a NaN rate is refused too. A whole rate
    // makes a one-second segment exactly `rate` frames.
    if (!(run.sampleRate >= kMinLevelsRate && run.sampleRate <= kMaxLevelsRate &&
          run.sampleRate == std::floor(run.sampleRate)))
        *error = "The sample rate " + numberText(run.sampleRate) +
                 " Hz is not a whole number of samples per second from 1 to " +
                 std::to_string(int64_t(kMaxLevelsRate)) + "; one-second segments need one.";
    else if (!std::isfinite(run.startTime))
        *error = "A recording's start time is not a number.";
    else if (run.frames > 0 && !run.read)
        *error = "A recording has no way to read samples.";
    else
        return true;
    return false;
}

// The decidecade and broadband levels of the minutes: the bins calibrated one by one, then
// integrated over each band.
class ProductBands {
  public:
    // Also fills in the band lists and the level unit of `out`, and sizes its tol and spl tables
    // with NaN, which stays in minutes that minute() is never called for.
    ProductBands(const LevelProducts& products, int rate, const Calibration& calibration,
                 std::size_t minutes, MinuteLevels& out) {
        out.levelUnit = calibration.bandLevelUnit();
        if (products.decidecades) out.tolBands = decidecadeBands(rate);
        FrequencyBands broad;
        for (const Broadband& band : products.broadband)
            broad.add((band.lower + band.upper) / 2, band.lower, band.upper);
        out.broadband = products.broadband;
        tol_ = BandWeights(out.tolBands, rate);
        broad_ = BandWeights(broad, rate);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        out.tol.assign(minutes * tol_.size(), nan);
        out.spl.assign(minutes * broad_.size(), nan);
        // Without any band asked for, factor_ stays empty, and minute() takes that as the sign to
        // do nothing.
        if (tol_.size() + broad_.size() == 0) return;
        // Segments of one second give bins 1 Hz apart, so bin k lies at k Hz and the index serves
        // as the frequency.
        for (int k = 0; k < rate / 2 + 1; ++k)
            factor_.push_back(calibration.powerFactorAt(k));
        calibrated_.resize(factor_.size());
        power_.resize(std::max(tol_.size(), broad_.size()));
    }

    // binPsd must hold the uncalibrated power of each bin up to half the rate. Row m of both
    // tables is overwritten.
    void minute(const std::vector<double>& binPsd, std::size_t m, MinuteLevels& out) {
        if (factor_.empty()) return;
        for (std::size_t k = 0; k < factor_.size(); ++k)
            calibrated_[k] = binPsd[k] * factor_[k];
        fill(tol_, out.tol.data() + m * tol_.size());
        fill(broad_, out.spl.data() + m * broad_.size());
    }

  private:
    // power_ is scratch space shared by both sets of bands and sized for the larger. A band with
    // zero power comes out as minus infinity, unlike the NaN of a minute without data.
    void fill(const BandWeights& weights, float* row) {
        weights.integrate(calibrated_.data(), power_.data());
        for (std::size_t b = 0; b < weights.size(); ++b)
            row[b] = float(10 * std::log10(power_[b]));
    }

    BandWeights tol_, broad_;
    std::vector<double> factor_, calibrated_, power_;
};

// Both intervals are half-open: a run that ends exactly at `from` or starts exactly at `to` does
// not overlap.
bool overlaps(const LevelsRun& run, double from, double to) {
    return run.frames > 0 && runEnd(run) > from && runStart(run) < to;
}

// The one sample rate of the runs inside [from, to), or of all runs when none lies inside.
std::optional<int> spanRate(std::span<const LevelsRun> runs, double from, double to,
                            std::string* error) {
    if (runs.empty()) {
        *error = "No recordings to compute levels from.";
        return std::nullopt;
    }
    bool any = false;
    for (const LevelsRun& run : runs) {
        // Each run is checked before its end is worked out, since that divides by the sample rate.
        // One bad run fails the call even when it lies outside the span.
        if (!checkRun(run, error)) return std::nullopt;
        any = any || overlaps(run, from, to);
    }
    std::optional<double> rate;
    for (const LevelsRun& run : runs) {
        // Runs outside the span may have other rates as long as some run lies inside it. With none
        // inside, all runs must agree, and their rate still gives the empty minutes their bands.
        if (any && !overlaps(run, from, to)) continue;
        if (rate && run.sampleRate != *rate) {
            *error = "The recordings have different sample rates (" + numberText(*rate) + " and " +
                     numberText(run.sampleRate) +
                     " Hz); levels are computed for one rate at a time.";
            return std::nullopt;
        }
        rate = run.sampleRate;
    }
    // The rate is set by now: there is at least one run, and when `any` holds, the run that set it
    // was not skipped. checkRun made sure it is whole, so the conversion is exact.
    return int(*rate);
}

// Seconds covered by the intervals (overlaps counted once) within [from, to).
double coveredSeconds(std::vector<std::pair<double, double>>& pieces, double from, double to) {
    std::sort(pieces.begin(), pieces.end());
    double seconds = 0, reached = from;
    // `reached` is the end of what has been counted. For [0, 40) and [30, 70) within [0, 60), the
    // first adds 40 and moves it to 40, the second adds 60 - 40 = 20. A piece that ends at or
    // before it adds nothing. This relies on the sorting by start.
    for (const auto& [a, b] : pieces) {
        const double end = std::min(b, to);
        if (end <= reached) continue;
        seconds += end - std::max(a, reached);
        reached = end;
    }
    return seconds;
}

} // namespace

// Minutes with no data, in the same bands and units as `like`: effort and segments are 0 and
// levels NaN. The tables have the full layout, so placeMinutes can copy computed parts into them.
MinuteLevels emptyMinutes(const MinuteLevels& like, int64_t firstMinute, std::size_t minutes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MinuteLevels out;
    out.firstMinute = firstMinute;
    out.sampleRate = like.sampleRate;
    out.bands = like.bands;
    out.unit = like.unit;
    out.levelUnit = like.levelUnit;
    out.tolBands = like.tolBands;
    out.broadband = like.broadband;
    for (std::size_t m = 0; m < minutes; ++m)
        out.time.push_back(double(firstMinute + int64_t(m) * kMinuteSeconds));
    out.effort.assign(minutes, 0);
    out.segments.assign(minutes, 0);
    out.psd.assign(minutes * like.bands.size(), nan);
    out.tol.assign(minutes * like.tolBands.size(), nan);
    out.spl.assign(minutes * like.broadband.size(), nan);
    return out;
}

// `offset` counts minutes. `into` must already be large enough and have the same bands as `part`,
// as nothing is resized or checked here. With 30 bands, offset 2 starts at value 60 of a table.
void placeMinutes(MinuteLevels& into, const MinuteLevels& part, std::size_t offset) {
    const auto at = [offset](auto& to, const auto& from, std::size_t perMinute) {
        std::copy(from.begin(), from.end(), to.begin() + std::ptrdiff_t(offset * perMinute));
    };
    at(into.time, part.time, 1);
    at(into.effort, part.effort, 1);
    at(into.segments, part.segments, 1);
    at(into.psd, part.psd, part.bands.size());
    at(into.tol, part.tol, part.tolBands.size());
    at(into.spl, part.spl, part.broadband.size());
}

// Judged by the number of segments alone: none is bad, a full set is good, anything between is
// questionable.
QualityFlag minuteQuality(uint16_t segments) {
    if (segments == 0) return QualityFlag::bad;
    return segments < kSegmentsPerMinute ? QualityFlag::questionable : QualityFlag::good;
}

std::optional<uint64_t> firstFrameAtOrAfter(const LevelsRun& run, int64_t timeHundredths) {
    // Frame s stands at (start + s / rate); in hundredths times rate, s * 100 >= offset.
    const int64_t offset = (timeHundredths - hundredthsOf(run.startTime)) * int64_t(run.sampleRate);
    // The time lies a whole sample period or more before the run's first frame, so the run has
    // nothing to give at that point. Less than one period early, frame 0 is the answer.
    if (offset <= -kHundredths) return std::nullopt;
    // Integer division rounded up. At 3 samples per second and 0.5 s after the start, offset is 50
    // * 3 = 150 and (150 + 99) / 100 = 2: frame 1 at 0.33 s is too early, frame 2 at 0.67 s is the
    // first that fits.
    return offset <= 0 ? 0 : uint64_t((offset + kHundredths - 1) / kHundredths);
}

// Gives the same measure as the effort of computeMinutes: time covered by several runs counts
// once.
double recordedSeconds(std::span<const LevelsRun> runs, double from, double to) {
    std::vector<std::pair<double, double>> pieces;
    for (const LevelsRun& run : runs)
        if (overlaps(run, from, to)) pieces.emplace_back(runStart(run), runEnd(run));
    return coveredSeconds(pieces, from, to);
}

// Returns one row per minute, also for minutes without recordings. Any failed read gives up the
// whole span, with no partial result. `error` must not be null.
std::optional<MinuteLevels> computeMinutes(std::span<const LevelsRun> runs, int64_t firstMinute,
                                           int minutes, const Calibration& calibration,
                                           std::string* error, Progress* progress,
                                           const LevelProducts& products) {
    if (firstMinute % kMinuteSeconds != 0 || minutes < 0) {
        *error = "The span of minutes does not begin on a whole UTC minute.";
        return std::nullopt;
    }
    const int64_t spanStart = firstMinute,
                  spanEnd = firstMinute + int64_t(minutes) * kMinuteSeconds;
    const std::optional<int> spanSampleRate =
        spanRate(runs, double(spanStart), double(spanEnd), error);
    if (!spanSampleRate) return std::nullopt;
    const int rate = *spanSampleRate;
    if (auto problem = levelProductsProblem(products, rate)) {
        *error = std::move(*problem);
        return std::nullopt;
    }
    try {
        const HmdBands hmd(rate);
        WelchSpectrum welch(rate, rate);
        MinuteLevels out;
        out.firstMinute = firstMinute;
        out.sampleRate = rate;
        out.bands = hmd.bands();
        out.unit = calibration.psdUnit();
        const std::size_t bandCount = hmd.size();
        // Rows start as NaN and are written only for minutes with at least one segment.
        out.psd.assign(std::size_t(minutes) * bandCount, std::numeric_limits<float>::quiet_NaN());
        ProductBands extra(products, rate, calibration, std::size_t(minutes), out);

        // The runs inside the span, earliest first; the last frame each can give to it.
        std::vector<std::size_t> order;
        std::vector<uint64_t> limit(runs.size(), 0);
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (!overlaps(runs[r], double(spanStart), double(spanEnd))) continue;
            order.push_back(r);
            // The end of the span caps reading ahead, so that frames no segment needs are not
            // fetched. For an overlapping run the optional has a value; 0 is only a fallback.
            const auto end = firstFrameAtOrAfter(runs[r], spanEnd * kHundredths);
            limit[r] = std::min(runs[r].frames, end.value_or(0));
        }
        // The order decides which run supplies a segment where runs overlap: the earliest start
        // first and, for equal starts, the order the caller gave.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return hundredthsOf(runs[a].startTime) < hundredthsOf(runs[b].startTime);
        });
        std::vector<double> gainDb(bandCount);
        // The spectrum bands are calibrated once per band, by a gain in dB at the band's centre,
        // whereas ProductBands weights every bin before integrating.
        for (std::size_t b = 0; b < bandCount; ++b)
            gainDb[b] = calibration.gainDbAt(out.bands.centre[b]);

        std::vector<double> binPsd(std::size_t(hmd.bins())), bandPsd(bandCount);
        RunWindow window;
        std::vector<std::size_t> overlapping;
        std::vector<std::pair<double, double>> pieces;
        for (int m = 0; m < minutes; ++m) {
            const int64_t start = firstMinute + int64_t(m) * kMinuteSeconds;
            const double from = double(start), to = double(start + kMinuteSeconds);
            overlapping.clear();
            pieces.clear();
            for (const std::size_t r : order)
                if (overlaps(runs[r], from, to)) {
                    overlapping.push_back(r);
                    pieces.emplace_back(runStart(runs[r]), runEnd(runs[r]));
                }
            // Each grid point yields at most one segment, from the first run that has a whole
            // second there.
            for (int j = 0; j < kSegmentsPerMinute; ++j) {
                const int64_t at = start * kHundredths + j * kSegmentStepHundredths;
                for (const std::size_t r : overlapping) {
                    const auto first = firstFrameAtOrAfter(runs[r], at);
                    // The length is tested against the run's own frames, not the minute, so a
                    // segment may reach past the minute's end. A run that starts later or ends too
                    // soon is passed over for the next one, and with no run left the point stays
                    // empty.
                    if (!first || *first + uint64_t(rate) > runs[r].frames) continue;
                    const float* samples =
                        window.frames(runs[r], r, *first, std::size_t(rate), limit[r], error);
                    if (samples == nullptr) return std::nullopt;
                    welch.add(samples);
                    // Stops after one run, so that sound recorded twice does not weigh double in
                    // the minute's mean.
                    break;
                }
            }
            // Effort is recorded time, whether or not it gave segments: a lone recording of 0.4 s
            // counts 0.4 s of effort and no segment.
            const double seconds = coveredSeconds(pieces, from, to);
            out.time.push_back(double(start));
            out.effort.push_back(float(seconds));
            out.segments.push_back(uint16_t(welch.segments()));
            if (welch.segments() > 0) {
                welch.take(binPsd.data());
                hmd.average(binPsd.data(), bandPsd.data());
                float* row = out.psd.data() + std::size_t(m) * bandCount;
                // The mean is taken over power and turned into dB only here, where the gain can
                // simply be added.
                for (std::size_t b = 0; b < bandCount; ++b)
                    row[b] = float(10 * std::log10(bandPsd[b]) + gainDb[b]);
                extra.minute(binPsd, std::size_t(m), out);
            }
            // Progress counts milliseconds of recorded time: a fully covered minute advances it by
            // 60000, an empty one by 0.
            if (progress != nullptr) progress->advance(uint64_t(std::llround(seconds * 1000)));
        }
        return out;
    } catch (const std::bad_alloc&) {
        *error = "Not enough memory for the spectra at " + std::to_string(rate) + " Hz.";
        return std::nullopt;
    }
}

std::optional<MinuteLevels> computeDay(std::span<const LevelsRun> runs, int64_t dayStart,
                                       const Calibration& calibration, std::string* error,
                                       Progress* progress) {
    if (dayStart % kDaySeconds != 0) {
        *error = "The day does not begin at a UTC midnight.";
        return std::nullopt;
    }
    return computeMinutes(runs, dayStart, kDayMinutes, calibration, error, progress);
}

int64_t utcDayStart(double time) {
    // floor, not truncation, keeps times before 1970 right: -1 s belongs to the day that starts at
    // -86400.
    return int64_t(std::floor(time / double(kDaySeconds))) * kDaySeconds;
}

std::vector<int64_t> daysTouched(std::span<const LevelsRun> runs, double from, double to) {
    std::vector<int64_t> days;
    for (const LevelsRun& run : runs) {
        // Runs are not validated here, so those without frames or a positive rate are left out
        // before runEnd divides by the rate.
        if (run.frames == 0 || !(run.sampleRate > 0)) continue;
        const double start = std::max(runStart(run), from), end = std::min(runEnd(run), to);
        if (!(start < end)) continue;
        // A run that ends exactly at midnight does not touch the day that begins there.
        for (int64_t day = utcDayStart(start); double(day) < end; day += kDaySeconds)
            days.push_back(day);
    }
    std::sort(days.begin(), days.end());
    // unique removes only neighbouring duplicates, hence the sort before it. Several runs on one
    // day leave a single entry.
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

} // namespace haru
