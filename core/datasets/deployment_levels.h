// The levels of a deployment as one netCDF file per UTC day (datasets/day_file.h), and their
// percentiles over the deployment.
//
// A day is the unit of work whose result is a file: it can be made on its own (levelsForDay, as a
// task of a cluster runs it) or among all the deployment's days (deploymentLevels). Inside, the
// minutes of the days are computed in parts of kMinutesPerPart on `jobs` threads, each part
// reading only its own samples; every minute is computed the same way whatever the number of
// threads, so the files are the same bits for any `jobs`. A day whose file exists and records the
// same key (levels/levels_days.h) is left as it is unless the settings force it.
#pragma once

#include "analysis/minute_levels.h"
#include "base/progress.h"
#include "deployment/deployment.h"
#include "levels/day_parts.h"
#include "levels/day_plan.h"
#include "levels/levels_days.h"
#include "levels/levels_output.h"
#include "levels/levels_summary.h"

#include <string>
#include <vector>

namespace haru {

// Whether `path` holds a day file that records this key.
bool dayFileIsCurrent(const std::string& path, const std::string& key);
bool dayFileIsCurrent(const Deployment& deployment, const LevelsDay& day,
                      const LevelsSettings& settings);

// What is to be done for one day (levels/day_plan.h).
DayPlan planLevelsDay(const Deployment& deployment, const LevelsDay& day,
                      const LevelsSettings& settings, int partMinutes = kMinutesPerPart);

// Writes the day's file from its levels (all its minutes, as assembleDay gives them), recording
// `key`. False with the reason in *error.
bool writeLevelsDay(const Deployment& deployment, const LevelsDay& day,
                    const LevelsSettings& settings, const std::string& key,
                    const MinuteLevels& levels, std::string* error);

// A part of a day (its minutes [firstMinute, firstMinute + 60 · minutes)) on its own, as a task
// of a cluster computes it: the day planned first, so that a part of a day whose file is current
// or that cannot be made computes nothing and says so, as planLevelsDay would.
DayPartResult levelsDayPart(const Deployment& deployment, int64_t dayStart,
                            const LevelsSettings& settings, const std::string& outputPath,
                            int64_t firstMinute, int minutes);

// The day's file from its parts (levelsDayPart, in any order): Failed with the first failed
// part's reason, Current when a part found the file current, else the parts put together,
// checked and written. Failed with the reason in *error.
DayOutcome levelsDayFromParts(const Deployment& deployment, int64_t dayStart,
                              const LevelsSettings& settings, const std::string& outputPath,
                              std::span<const DayPartResult> parts, std::string* error);

// Computes and writes the days on `jobs` threads (0: one per core). Failures are reported with
// the day's file as the file; progress counts the recorded milliseconds of the days (set as the
// total here) and advances from any thread.
LevelsSummary writeLevelDays(const Deployment& deployment, const std::vector<LevelsDay>& days,
                             const LevelsSettings& settings, unsigned jobs, const Reporter& report,
                             Progress& progress);

// One day on its own: its file at outputPath, on one thread. Failed with the reason in *error.
DayOutcome levelsForDay(const Deployment& deployment, int64_t dayStart,
                        const LevelsSettings& settings, const std::string& outputPath,
                        std::string* error, Progress* progress = nullptr);

// The percentiles over the days whose outcome is not Failed (summary.outcomes): PREFIX_percentiles
// .csv and .png in the output directory, with a note naming how many days they leave out. False
// after reporting why they cannot be made.
bool writeDeploymentPercentiles(const std::vector<LevelsDay>& days,
                                const std::vector<DayOutcome>& outcomes, const std::string& name,
                                const LevelsOutput& output, const Reporter& report);

// Every day the deployment touches within the settings' window, then (when asked) the
// percentiles over the days' files: the outcome counts, with failures reported. Nothing to do
// (no recording, no recorded time within the window, no recording with the channel, an output
// directory that cannot be made) is reported and refused.
LevelsSummary deploymentLevels(const Deployment& deployment, const LevelsSettings& settings,
                               const LevelsOutput& output, unsigned jobs, const Reporter& report,
                               Progress& progress);

} // namespace haru
