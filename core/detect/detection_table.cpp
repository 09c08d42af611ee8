// Rows from events: each event a selection of the band on its channel, placed on the file list as
// every selection table of the deployment is, with its peaks as extra columns.
#include "detect/detection_table.h"

#include "selections/selection_table.h"

#include <cmath>
#include <cstdio>

namespace haru {

namespace {

const RavenColumn kColumns[] = {
    RavenColumn::Selection, RavenColumn::View,       RavenColumn::Channel,
    RavenColumn::BeginTime, RavenColumn::EndTime,    RavenColumn::LowFreq,
    RavenColumn::HighFreq,  RavenColumn::BeginDate,  RavenColumn::BeginClockTime,
    RavenColumn::BeginFile, RavenColumn::FileOffset,
};

std::string fixedText(double value, int decimals) {
    if (!std::isfinite(value)) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

std::span<const RavenColumn> detectionColumns() {
    return kColumns;
}

RavenTable detectionTable(const Deployment& deployment, const DetectSettings& settings,
                          const std::vector<DetectedEvent>& events) {
    std::vector<Selection> selections;
    selections.reserve(events.size());
    for (const DetectedEvent& e : events) {
        Selection s;
        s.begin = e.beginTime;
        s.end = e.endTime;
        s.lowFreq = settings.lowHz;
        s.highFreq = settings.highHz;
        s.channel = settings.channel + 1;
        s.extra = {{kPeakFrequencyColumn, fixedText(e.peakFrequency, 3)},
                   {kPeakSnrColumn, fixedText(e.peakSnrDb, 2)}};
        selections.push_back(std::move(s));
    }
    RavenTable table = ravenTableOf(selections, deployment);
    // Both columns even when no event has a peak SNR (noise of digital silence).
    table.extraColumns = {kPeakFrequencyColumn, kPeakSnrColumn};
    return table;
}

std::string detectionSummaryText(std::size_t events, const std::string& table) {
    return std::to_string(events) + (events == 1 ? " event in " : " events in ") + table;
}

} // namespace haru
