// A day's minutes cut into parts, each computed on its own (a thread's piece of work, or a task of
// a cluster), and the day put together again from its parts. Every minute is computed alike
// whichever part holds it, so a day made from parts of any size is the same to the bit.
#pragma once

#include "analysis/minute_levels.h"
#include "levels/levels_days.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace haru {

// Parts of a day on a cluster are whole hours at least: shorter ones cost more in handing them
// over than they gain in sharing the work.
inline constexpr int kMinClusterPartMinutes = 60;
// Pieces of work per thread of a cluster that keep every thread busy to the end.
inline constexpr std::size_t kClusterPartsPerThread = 16;

// Minutes [firstMinute, firstMinute + 60 · minutes) of a day, `offset` minutes after its first.
struct DayPart {
    std::size_t offset = 0;
    int64_t firstMinute = 0;
    int minutes = 0;
    uint64_t milliseconds = 0; // the recorded time inside it, as computeMinutes counts progress
};

// The day's minutes in parts of `partMinutes` (the last may be shorter), with the runs of the
// day (levelsRuns over its minutes).
std::vector<DayPart> dayParts(const LevelsDay& day, std::span<const LevelsRun> runs,
                              int partMinutes);

// The recorded milliseconds of each minute, as computeMinutes advances its progress.
uint64_t recordedMilliseconds(std::span<const LevelsRun> runs, int64_t firstMinute, int minutes);

// The minutes of a part for a cluster of `threads` threads that has `days` days to make: whole
// days when there are days enough to keep every thread busy, else the day cut into as many parts
// of whole hours as give each thread kClusterPartsPerThread pieces.
int clusterPartMinutes(std::size_t days, std::size_t threads);

// Computes one part of the day's levels (the day's runs are read again here, so that a part can
// be computed in a process of its own). Null with the reason in *error.
std::optional<MinuteLevels> computeDayPart(const Deployment& deployment, const LevelsDay& day,
                                           const LevelsSettings& settings, const DayPart& part,
                                           std::string* error, Progress* progress = nullptr);

// The day's levels from its parts, in any order: each must lie inside the day's minutes, and
// together they must hold every minute once. Null with the reason in *error.
std::optional<MinuteLevels> assembleDay(const LevelsDay& day, std::span<const MinuteLevels> parts,
                                        std::string* error);

} // namespace haru
