// Rows from events: the member an event begins in, found on its run, and the peaks as texts.
#include "detect/detection_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace haru {

namespace {

const RavenColumn kColumns[] = {
    RavenColumn::Selection, RavenColumn::View,       RavenColumn::Channel,
    RavenColumn::BeginTime, RavenColumn::EndTime,    RavenColumn::LowFreq,
    RavenColumn::HighFreq,  RavenColumn::BeginDate,  RavenColumn::BeginClockTime,
    RavenColumn::BeginFile, RavenColumn::FileOffset,
};

constexpr const char* kView = "Spectrogram 1";

std::string fixedText(double value, int decimals) {
    if (!std::isfinite(value)) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The member of the run that holds the run's sample `sample`.
size_t memberAt(const Deployment& deployment, const Run& run, uint64_t sample) {
    const auto& all = deployment.members();
    const auto begin = all.begin() + std::ptrdiff_t(run.firstMember);
    const auto end = begin + std::ptrdiff_t(run.memberCount);
    const auto after = std::upper_bound(
        begin, end, sample, [](uint64_t s, const Member& m) { return s < m.offsetInRun; });
    return size_t(after - all.begin()) - 1;
}

} // namespace

std::span<const RavenColumn> detectionColumns() {
    return kColumns;
}

RavenTable detectionTable(const Deployment& deployment, const DetectSettings& settings,
                          const std::vector<DetectedEvent>& events) {
    RavenTable table;
    table.extraColumns = {kPeakFrequencyColumn, kPeakSnrColumn};
    // The recorded seconds before each member, summed once.
    std::vector<double> before(deployment.members().size());
    double sum = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        before[i] = sum;
        sum += deployment.members()[i].facts.duration();
    }
    int64_t number = 0;
    for (const DetectedEvent& e : events) {
        const Run& run = deployment.runs()[e.run];
        const size_t m = memberAt(deployment, run, e.beginSample);
        const Member& member = deployment.members()[m];
        const double offset = double(e.beginSample - member.offsetInRun) / run.sampleRate;
        RavenRow row;
        row.selection = ++number;
        row.view = kView;
        row.channel = settings.channel + 1;
        row.beginTime = before[m] + offset;
        row.endTime = *row.beginTime + double(e.endSample - e.beginSample) / run.sampleRate;
        row.lowFreq = settings.lowHz;
        row.highFreq = settings.highHz;
        const RavenClock clock = ravenClockOf(e.beginTime);
        row.beginDate = clock.date;
        row.beginClockTime = clock.clock;
        row.beginFile = std::filesystem::path(member.path).filename().string();
        row.fileOffset = offset;
        row.extra = {fixedText(e.peakFrequency, 3), fixedText(e.peakSnrDb, 2)};
        table.rows.push_back(std::move(row));
    }
    return table;
}

std::string detectionSummaryText(std::size_t events, const std::string& table) {
    return std::to_string(events) + (events == 1 ? " event in " : " events in ") + table;
}

} // namespace haru
