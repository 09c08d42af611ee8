// Parts planned over the day's minutes, computed from the day's runs, and placed into one span.
#include "levels/day_parts.h"

#include "levels/deployment_runs.h"

#include <algorithm>
#include <cmath>

namespace haru {

// Rounds each minute by itself and sums the results: two minutes holding 0.4 ms each count as 0,
// though together they would round to 1. Summing the seconds first could therefore drift from the
// progress total that computeMinutes reaches.
uint64_t recordedMilliseconds(std::span<const LevelsRun> runs, int64_t firstMinute, int minutes) {
    uint64_t total = 0;
    for (int m = 0; m < minutes; ++m) {
        const double from = double(firstMinute + int64_t(m) * kMinuteSeconds);
        total += uint64_t(std::llround(recordedSeconds(runs, from, from + kMinuteSeconds) * 1000));
    }
    return total;
}

std::vector<DayPart> dayParts(const LevelsDay& day, std::span<const LevelsRun> runs,
                              int partMinutes) {
    // A size of zero or less would keep the loop below from ever advancing, so it becomes one
    // minute.
    partMinutes = std::max(1, partMinutes);
    std::vector<DayPart> parts;
    // A day of 150 minutes in parts of 60 gives offsets 0, 60 and 120, with 60, 60 and 30 minutes.
    // A day without minutes gives no parts.
    for (int first = 0; first < day.minutes; first += partMinutes) {
        const int minutes = std::min(partMinutes, day.minutes - first);
        const int64_t start = day.firstMinute + int64_t(first) * kMinuteSeconds;
        parts.push_back(
            {std::size_t(first), start, minutes, recordedMilliseconds(runs, start, minutes)});
    }
    return parts;
}

int clusterPartMinutes(std::size_t days, std::size_t threads) {
    const std::size_t wanted = std::max<std::size_t>(1, threads) * kClusterPartsPerThread;
    // Also keeps a count of zero days out of the division below.
    if (days == 0 || days >= wanted) return kDayMinutes;
    // Rounded up: 4 threads want 64 pieces, so 10 days are cut into at least 7 parts each.
    const std::size_t parts = (wanted + days - 1) / days;
    const auto hours = int(std::ceil(double(kDayMinutes) / double(parts) / kMinClusterPartMinutes));
    // Those 7 parts would be 3.43 hours long, which rounds up to 4 hours, or 240 minutes; the day
    // then has 6 parts. The length never falls below one hour or exceeds the day.
    return std::min(kDayMinutes, std::max(1, hours) * kMinClusterPartMinutes);
}

// Each call builds its own runs, and with them a member reader of its own, so parts computed at
// the same time share no reading position.
std::optional<MinuteLevels> computeDayPart(const Deployment& deployment, const LevelsDay& day,
                                           const LevelsSettings& settings, const DayPart& part,
                                           std::string* error, Progress* progress) {
    // The day's runs, so that a part without recorded time still has its rate.
    const std::vector<LevelsRun> runs =
        levelsRuns(deployment, settings.channel - 1, day.from(), day.to());
    return computeMinutes(runs, part.firstMinute, part.minutes, settings.calibration, error,
                          progress, settings.products);
}

// Checks each part fully before copying it, since placeMinutes relies on the sizes and the offset.
// Any failure drops the whole day rather than returning one with holes.
std::optional<MinuteLevels> assembleDay(const LevelsDay& day, std::span<const MinuteLevels> parts,
                                        std::string* error) {
    if (parts.empty() || day.minutes <= 0) {
        *error = "The day holds no minute to put together.";
        return std::nullopt;
    }
    std::vector<bool> placed(std::size_t(day.minutes), false);
    std::optional<MinuteLevels> levels;
    for (const MinuteLevels& part : parts) {
        const int64_t after = part.firstMinute - day.firstMinute;
        const std::size_t n = part.minutes();
        // Every array must match the part's minute count, the per-band ones multiplied by their
        // number of bands.
        const bool whole = part.effort.size() == n && part.segments.size() == n &&
                           part.psd.size() == n * part.bands.size() &&
                           part.tol.size() == n * part.tolBands.size() &&
                           part.spl.size() == n * part.broadband.size();
        // A part starting 3600 s after the day's first minute with 60 minutes fills minutes 60 to
        // 119, so the day needs at least 120.
        const bool inside = whole && after >= 0 && after % kMinuteSeconds == 0 &&
                            after / kMinuteSeconds + int64_t(n) <= day.minutes;
        if (!inside || n == 0) {
            *error = "A part of the day's levels is damaged or lies outside its minutes.";
            return std::nullopt;
        }
        const auto offset = std::size_t(after / kMinuteSeconds);
        // The first part sets the bands and the sample rate that the later ones must share.
        if (levels &&
            (part.bands.centre != levels->bands.centre || part.sampleRate != levels->sampleRate ||
             part.tolBands.centre != levels->tolBands.centre ||
             part.broadband != levels->broadband)) {
            *error = "The parts of the day's levels were computed with different settings.";
            return std::nullopt;
        }
        for (std::size_t m = offset; m < offset + n; ++m) {
            if (placed[m]) {
                *error = "Two parts of the day's levels hold the same minute.";
                return std::nullopt;
            }
            placed[m] = true;
        }
        // Made only now because the band layout is known from a part, not from the day.
        if (!levels) levels = emptyMinutes(part, day.firstMinute, std::size_t(day.minutes));
        placeMinutes(*levels, part, offset);
    }
    if (std::find(placed.begin(), placed.end(), false) != placed.end()) {
        *error = "A part of the day's levels is missing.";
        return std::nullopt;
    }
    return levels;
}

} // namespace haru
