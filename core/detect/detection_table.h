// The detector's events as a Raven selection table: a row per event in order of time, its times
// counted as Raven counts them over a file list (the recorded seconds of the members before it,
// gaps not counted) and given in UTC, its band, the file it begins in, and its peak.
#pragma once

#include "deployment/deployment.h"
#include "detect/detect_settings.h"
#include "detect/detector.h"
#include "selections/raven_table.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace haru {

// "Peak Freq (Hz)" and "Peak SNR (dB)", after the known columns.
inline constexpr const char* kPeakFrequencyColumn = "Peak Freq (Hz)";
inline constexpr const char* kPeakSnrColumn = "Peak SNR (dB)";

// The known columns a detector's table holds, in order (every known one but "Annotation", which
// reviewers add).
std::span<const RavenColumn> detectionColumns();

// The table of the events, numbered from 1 in their order.
RavenTable detectionTable(const Deployment& deployment, const DetectSettings& settings,
                          const std::vector<DetectedEvent>& events);

// What a command says once the table is written: "57 events in TABLE".
std::string detectionSummaryText(std::size_t events, const std::string& table);

} // namespace haru
