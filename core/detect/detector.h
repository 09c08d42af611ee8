// The band-limited energy detector over a deployment: each continuous run is one signal (its file
// boundaries change nothing, the noise window reads across them), no frame spans a gap, and an
// event that reaches a gap or the end of a run ends there.
//
// The work is cut into units of 20 minutes of UTC time (days are made of whole units): a unit
// finds the events that begin inside it, reading the frames around it that the noise window, the
// longest event and the minimum separation reach, so that it finds them exactly as a pass over
// the whole run would. Units run on any number of threads, a UTC day in a task of its own, or in a
// test, with the same events to the bit.
#pragma once

#include "base/progress.h"
#include "deployment/deployment.h"
#include "detect/detect_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace haru {

inline constexpr int64_t kDetectUnitSeconds = 20 * 60;

struct DetectedEvent {
    size_t run = 0;                          // the deployment's run
    uint64_t beginSample = 0, endSample = 0; // of the run, [begin, end)
    double beginTime = 0, endTime = 0;       // seconds since 1970 UTC
    double peakFrequency = 0;                // Hz: the centre of the strongest bin in the band
    // The most the band's power rose above the noise in any of its frames, in dB; NaN where the
    // noise was zero.
    double peakSnrDb = 0;
    bool operator==(const DetectedEvent&) const = default;
};

// One unit of work: the events of run `run` that begin in frames [firstFrame, endFrame).
struct DetectUnit {
    size_t run = 0;
    int64_t dayStart = 0; // the UTC midnight of the day it belongs to
    uint64_t firstFrame = 0, endFrame = 0;
};

// Why the settings cannot be used on this deployment (no recordings, no recorded time in the
// window, a run without the channel, a band that does not fit a run's rate), or nothing.
std::optional<std::string> detectProblem(const Deployment& deployment,
                                         const DetectSettings& settings);

// The units of the recorded time within the settings' window, by run and time; the settings must
// have passed detectProblem.
std::vector<DetectUnit> detectUnits(const Deployment& deployment, const DetectSettings& settings);
// The UTC days the units belong to, in order.
std::vector<int64_t> detectDays(const std::vector<DetectUnit>& units);

// The events of the units, in order of time (the earlier run first where two begin together).
// An event of a run that begins before an earlier run ends is left out: where files overlap, the
// earlier file's samples count. Units run on `jobs` threads (0: one per core); progress counts
// the units' samples. Null with the text of the first failed read (naming its file) in *error.
std::optional<std::vector<DetectedEvent>> detectEvents(const Deployment& deployment,
                                                       const DetectSettings& settings,
                                                       const std::vector<DetectUnit>& units,
                                                       unsigned jobs, Progress& progress,
                                                       std::string* error);

// The samples the units' own frames stand for, for progress.
uint64_t detectUnitSamples(const Deployment& deployment, const DetectSettings& settings,
                           const std::vector<DetectUnit>& units);

// Events in order of time, as detectEvents gives them; for lists gathered from several calls.
void sortEvents(std::vector<DetectedEvent>& events);

} // namespace haru
