// The records built with nlohmann::json, keys in their documented order.
#include "deployment/timeline_records.h"

#include "recordings/time_text.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace haru {

namespace {

// gap_before to the microsecond: what lies beyond is the rounding of doubles near 1.7e9 s.
constexpr double kGapResolution = 1e6;

std::string jsonText(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::vector<std::string> timelineRecords(const Deployment& d) {
    std::vector<std::string> records;
    records.reserve(d.members().size() + d.unreadable().size());
    for (const Member& m : d.members()) {
        const RecordingFacts& f = m.facts;
        nlohmann::ordered_json object = {
            {"file", m.path},
            {"start_time", f.startTime},
            {"start_time_utc", formatIsoUtc(f.startTime)},
            {"end_time", f.endTime()},
            {"end_time_utc", formatIsoUtc(f.endTime())},
            {"sample_rate", f.sampleRate},
            {"channels", f.channels},
            {"frames", f.frames},
            {"gap_before", nullptr},
        };
        if (m.gapBefore)
            object["gap_before"] = std::round(*m.gapBefore * kGapResolution) / kGapResolution;
        records.push_back(jsonText(object));
    }
    for (const Unreadable& u : d.unreadable())
        records.push_back(jsonText({{"file", u.path}, {"error", u.error}}));
    return records;
}

} // namespace haru
