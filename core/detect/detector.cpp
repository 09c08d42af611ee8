// Units of UTC time over the runs, each one's frames, noise and events, and the units on threads.
#include "detect/detector.h"

#include "analysis/minute_levels.h"
#include "deployment/parallel.h"
#include "detect/band_power.h"
#include "detect/event_frames.h"
#include "detect/running_median.h"
#include "views/channel_runs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>

namespace haru {

namespace {

// The channel is zero-based in the settings and counted from 1 in the text. The run is named by
// the path of its first member.
std::string noChannelText(const Deployment& deployment, const Run& run, unsigned channel) {
    return deployment.members()[run.firstMember].path + ": There is no channel " +
           std::to_string(channel + 1) + ": the recording has " + std::to_string(run.channels) +
           (run.channels == 1 ? " channel." : " channels.");
}

// The events of one unit, found in the frames around it.
bool detectUnit(const ChannelRun& run, const DetectGrid& grid, const DetectSettings& settings,
                const DetectUnit& unit, double earlierEnd, std::vector<DetectedEvent>* events,
                std::string* error) {
    const uint64_t frames = grid.framesOf(run.frames);
    // A frame above the threshold d frames before the unit's first leaves d - 1 frames between
    // them and merges when that is at most widestMerge. Looking back widestMerge + 1 frames
    // therefore shows whether an event really begins in this unit or continues an earlier one.
    const uint64_t before = grid.widestMerge + 1;
    const uint64_t windowFirst = unit.firstFrame > before ? unit.firstFrame - before : 0;
    // Room for the longest event beginning on the unit's last frame, and for the frames after it
    // that could still merge with it.
    const uint64_t windowEnd =
        std::min(frames, unit.endFrame + grid.longestEvent + grid.widestMerge);
    // The power is computed over a wider range than the window, so that the median at the window's
    // edges has the same neighbours as it would in the whole run. At the run's own ends there are
    // fewer.
    const uint64_t powerFirst = windowFirst > grid.noiseHalf ? windowFirst - grid.noiseHalf : 0;
    const uint64_t powerEnd = std::min(frames, windowEnd + grid.noiseHalf);

    BandFrames band;
    if (!computeBandFrames(run, grid, powerFirst, powerEnd, &band, error)) return false;
    // Two index bases are in use from here: band counts from powerFirst, while noise and above
    // count from windowFirst. With windowFirst 1000 and noiseHalf 468, powerFirst is 532 and the
    // offset 468.
    const size_t offset = size_t(windowFirst - powerFirst);
    const size_t count = size_t(windowEnd - windowFirst);
    std::vector<double> noise(count);
    slidingLowerMedians(band.power.data(), band.power.size(), size_t(grid.noiseHalf), offset,
                        offset + count, noise.data());
    // Decibels to a ratio of powers: 10 dB is 10, 20 dB is 100.
    const double ratio = std::pow(10.0, settings.thresholdDb / 10);
    std::vector<uint8_t> above(count);
    for (size_t i = 0; i < count; ++i) {
        const double p = band.power[offset + i];
        // Without p > 0, digital silence would count as above the threshold, since 0 >= ratio * 0
        // holds.
        above[i] = p > 0 && p >= ratio * noise[i];
    }

    for (const FrameEvent& e : eventsInWindow(above, windowFirst, windowEnd == frames,
                                              unit.firstFrame, unit.endFrame, grid)) {
        DetectedEvent event;
        event.run = unit.run;
        event.beginSample = grid.stretchStart(e.first);
        // e.last is inclusive, so the event ends where the next frame's stretch begins: n frames
        // last n hops.
        event.endSample = grid.stretchStart(e.last + 1);
        event.beginTime = run.startTime + double(event.beginSample) / run.sampleRate;
        event.endTime = run.startTime + double(event.endSample) / run.sampleRate;
        // Where runs overlap in time, an event that begins before the end of an earlier run is
        // dropped, so the same stretch of time is not reported from both.
        if (event.beginTime < earlierEnd) continue;
        size_t peak = size_t(e.first - powerFirst);
        double snr = -std::numeric_limits<double>::infinity();
        bool silentNoise = false;
        for (uint64_t k = e.first; k <= e.last; ++k) {
            const size_t i = size_t(k - powerFirst);
            // A strict comparison, so the earliest of equally strong frames gives the frequency.
            if (band.peakPower[i] > band.peakPower[peak]) peak = i;
            const double n = noise[size_t(k - windowFirst)];
            if (n > 0)
                snr = std::max(snr, 10 * std::log10(band.power[i] / n));
            else
                silentNoise = true;
        }
        event.peakFrequency = grid.binFrequency(band.peakBin[peak]);
        event.peakSnrDb = silentNoise ? std::numeric_limits<double>::quiet_NaN() : snr;
        events->push_back(event);
    }
    return true;
}

} // namespace

// The settings are checked before any grid is built from them. Runs outside [from, to) are passed
// over, so a run without the channel or with too low a rate matters just when it overlaps the
// window.
std::optional<std::string> detectProblem(const Deployment& deployment,
                                         const DetectSettings& settings) {
    if (auto problem = detectSettingsProblem(settings)) return problem;
    if (deployment.empty()) return kNoRecordingsText;
    bool any = false;
    for (const Run& run : deployment.runs()) {
        if (!runOverlaps(run, settings.from, settings.to)) continue;
        any = true;
        if (run.channels <= settings.channel)
            return noChannelText(deployment, run, settings.channel);
        std::string error;
        if (!detectGrid(settings, run.sampleRate, &error))
            return deployment.members()[run.firstMember].path + ": " + error;
    }
    if (!any) return noRecordedTimeText(deployment, settings.from, settings.to);
    return std::nullopt;
}

// Cuts each run at UTC multiples of kDetectUnitSeconds, not at multiples counted from its own
// start, and turns each piece into a half-open range of frames.
std::vector<DetectUnit> detectUnits(const Deployment& deployment, const DetectSettings& settings) {
    std::vector<DetectUnit> units;
    const std::vector<Run>& runs = deployment.runs();
    for (size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        if (!runOverlaps(run, settings.from, settings.to)) continue;
        std::string error;
        const std::optional<DetectGrid> grid = detectGrid(settings, run.sampleRate, &error);
        // The reason is not passed on here; detectProblem gives it as text for the same run.
        if (!grid) continue;
        const uint64_t frames = grid->framesOf(run.frames);
        const double begin = std::max(run.startTime, settings.from);
        const double end = std::min(run.endTime(), settings.to);
        // Rounds down to a multiple of the unit: if units were 3600 s, a begin of 10000 would give
        // 7200. The first unit may thus start before the run, and the limits below cut it to the
        // window.
        auto unitStart = int64_t(std::floor(begin / kDetectUnitSeconds)) * kDetectUnitSeconds;
        for (; double(unitStart) < end; unitStart += kDetectUnitSeconds) {
            const double from = std::max(double(unitStart), settings.from);
            const double to = std::min(double(unitStart + kDetectUnitSeconds), settings.to);
            // Both ends go through the same conversion, so one unit's last is the next one's first
            // and no frame is skipped or taken twice. The limit is needed because times near the
            // run's end can convert to frames it does not have.
            const uint64_t first =
                std::min(frames, grid->firstFrameFrom(run.firstFrameAtOrAfter(from)));
            const uint64_t last =
                std::min(frames, grid->firstFrameFrom(run.firstFrameAtOrAfter(to)));
            // Empty ranges are dropped, as for a run shorter than one transform.
            if (first < last) units.push_back({r, utcDayStart(double(unitStart)), first, last});
        }
    }
    return units;
}

std::vector<int64_t> detectDays(const std::vector<DetectUnit>& units) {
    std::vector<int64_t> days;
    for (const DetectUnit& u : units)
        days.push_back(u.dayStart);
    // Units come run by run, so days can repeat or go back where runs overlap; unique needs equal
    // days side by side.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

// Counts a hop for each frame a unit owns, the same amount detectEvents reports to progress, so
// the two totals agree. Margins read around a unit are not counted.
uint64_t detectUnitSamples(const Deployment& deployment, const DetectSettings& settings,
                           const std::vector<DetectUnit>& units) {
    uint64_t samples = 0;
    std::string error;
    for (const DetectUnit& u : units)
        if (const auto grid = detectGrid(settings, deployment.runs()[u.run].sampleRate, &error))
            samples += (u.endFrame - u.firstFrame) * uint64_t(grid->hop);
    return samples;
}

// Equal begin times are ordered by run, and the stable sort keeps the given order for what still
// ties.
void sortEvents(std::vector<DetectedEvent>& events) {
    std::stable_sort(
        events.begin(), events.end(), [](const DetectedEvent& a, const DetectedEvent& b) {
            return a.beginTime != b.beginTime ? a.beginTime < b.beginTime : a.run < b.run;
        });
}

// Prepares readers and grids, runs the units on threads, then joins the results in unit order, so
// the outcome does not depend on which thread finishes first. One failed unit fails the whole
// call.
std::optional<std::vector<DetectedEvent>> detectEvents(const Deployment& deployment,
                                                       const DetectSettings& settings,
                                                       const std::vector<DetectUnit>& units,
                                                       unsigned jobs, Progress& progress,
                                                       std::string* error) {
    // The runs the units need, each with its reader and grid, and the end of the runs before it.
    std::vector<size_t> which;
    // This drops repeats that follow each other; the sort and unique below handle units given in
    // another order.
    for (const DetectUnit& u : units)
        if (which.empty() || which.back() != u.run) which.push_back(u.run);
    std::sort(which.begin(), which.end());
    which.erase(std::unique(which.begin(), which.end()), which.end());
    const std::vector<ChannelRun> channelRunsOf = channelRuns(deployment, which, settings.channel);
    std::map<size_t, size_t> place;
    std::vector<DetectGrid> grids;
    for (size_t i = 0; i < which.size(); ++i) {
        // Maps a run's number in the deployment to its index in `which`, shared by the grids and
        // the readers.
        place[which[i]] = i;
        auto grid = detectGrid(settings, deployment.runs()[which[i]].sampleRate, error);
        if (!grid) return std::nullopt;
        grids.push_back(*grid);
    }
    // Taken over all the deployment's runs, not just those in `which`, so that a subset of the
    // units drops the same events as the full set. Runs ending at 100, 80 and 150 give minus
    // infinity, 100 and 100.
    std::vector<double> earlierEnd(deployment.runs().size());
    double latest = -std::numeric_limits<double>::infinity();
    for (size_t r = 0; r < deployment.runs().size(); ++r) {
        earlierEnd[r] = latest;
        latest = std::max(latest, deployment.runs()[r].endTime());
    }

    // One slot a unit, sized beforehand: each thread writes just to the slots of its own units, so
    // no lock is needed here.
    std::vector<std::vector<DetectedEvent>> found(units.size());
    std::vector<std::string> failures(units.size());
    forEachChunk(units.size(), 1, jobs, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const DetectUnit& unit = units[i];
            const size_t at = place.at(unit.run);
            try {
                // An empty failure text means success when the results are joined, so a failure
                // without a text must be given one.
                if (!detectUnit(channelRunsOf[at], grids[at], settings, unit, earlierEnd[unit.run],
                                &found[i], &failures[i]) &&
                    failures[i].empty())
                    failures[i] = "The samples could not be read.";
            } catch (const std::bad_alloc&) {
                failures[i] = "Not enough memory for the detector's frames.";
            }
            // Advanced for failed units as well, so the count still reaches its total.
            progress.advance((unit.endFrame - unit.firstFrame) * uint64_t(grids[at].hop));
        }
    });
    std::vector<DetectedEvent> events;
    for (size_t i = 0; i < units.size(); ++i) {
        if (!failures[i].empty()) {
            *error = failures[i];
            return std::nullopt;
        }
        events.insert(events.end(), found[i].begin(), found[i].end());
    }
    sortEvents(events);
    return events;
}

} // namespace haru
