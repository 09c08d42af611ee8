// The window's minutes cut into parts, each computed on its own, placed into one span.
#include "levels/span_levels.h"

#include "deployment/parallel.h"
#include "levels/deployment_runs.h"

#include <cmath>
#include <mutex>

namespace haru {

std::optional<MinuteLevels> spanLevels(const Deployment& deployment, const LevelsSettings& settings,
                                       unsigned jobs, std::string* error) {
    // The settings' default window is infinite and would not survive the conversion to int64_t
    // below; a NaN bound is turned away as well.
    if (!(std::isfinite(settings.from) && std::isfinite(settings.to) &&
          settings.from < settings.to)) {
        *error = "The span of the levels needs a start before its end.";
        return std::nullopt;
    }
    // channel is unsigned, so 0 would wrap round to a huge index in the subtraction below.
    if (settings.channel < 1) {
        *error = "There is no channel 0; channels count from 1 here.";
        return std::nullopt;
    }
    // Widened outwards to whole minutes: with 60-second minutes, from 90 to 130 gives first 60 and
    // end 180, so 2 minutes.
    const int64_t first = int64_t(std::floor(settings.from / kMinuteSeconds)) * kMinuteSeconds;
    const int64_t end = int64_t(std::ceil(settings.to / kMinuteSeconds)) * kMinuteSeconds;
    const auto minutes = std::size_t((end - first) / kMinuteSeconds);
    const std::vector<LevelsRun> runs =
        levelsRuns(deployment, settings.channel - 1, double(first), double(end));
    // Rounded up, so 45 minutes make 3 parts, the last holding 5.
    const std::size_t parts = (minutes + kMinutesPerPart - 1) / kMinutesPerPart;

    std::mutex mutex;
    std::optional<MinuteLevels> span;
    std::string failure;
    forEachChunk(parts, 1, jobs, [&](std::size_t begin, std::size_t stop) {
        for (std::size_t p = begin; p < stop; ++p) {
            {
                // Once a part has failed, parts not yet begun are skipped.
                const std::lock_guard lock(mutex);
                if (!failure.empty()) return;
            }
            const std::size_t offset = p * kMinutesPerPart;
            const int count = int(std::min<std::size_t>(kMinutesPerPart, minutes - offset));
            std::string partError;
            // Computed outside the lock, so that threads hold each other up only while placing
            // results.
            const std::optional<MinuteLevels> part =
                computeMinutes(runs, first + int64_t(offset) * kMinuteSeconds, count,
                               settings.calibration, &partError, nullptr, settings.products);
            const std::lock_guard lock(mutex);
            if (!part) {
                // Keeps the first failure recorded, which need not be the earliest in time order.
                if (failure.empty()) failure = partError;
                return;
            }
            // Whichever part finishes first is the model for the whole span; offset puts each in
            // its place, whatever the order.
            if (!span) span = emptyMinutes(*part, first, minutes);
            placeMinutes(*span, *part, offset);
        }
    });
    if (!failure.empty()) {
        *error = failure;
        return std::nullopt;
    }
    return span;
}

} // namespace haru
