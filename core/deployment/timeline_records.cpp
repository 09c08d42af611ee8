// The records built with nlohmann::json, keys in their documented order.
#include "deployment/timeline_records.h"

#include "deployment/unreadable_places.h"
#include "recordings/time_text.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace haru {

namespace {

// gap_before to the microsecond: what lies beyond is the rounding of doubles near 1.7e9 s.
constexpr double kGapResolution = 1e6;

// Dumped compactly on one line. The replace handler puts U+FFFD for bytes that are not UTF-8,
// where the default handler would throw on such a path.
std::string jsonText(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

// Merges two sorted sequences with one cursor: members by index, places by `before`. Three members
// and places with `before` 0 and 2 give file, member 0, member 1, file, member 2.
std::vector<std::string> timelineRecords(const Deployment& d, bool inPlace) {
    std::vector<std::string> records;
    records.reserve(d.members().size() + d.unreadable().size());
    const auto unreadableRecord = [&](size_t u) {
        const Unreadable& file = d.unreadable()[u];
        records.push_back(jsonText({{"file", file.path}, {"error", file.error}}));
    };
    const std::vector<UnreadablePlace> places =
        inPlace ? unreadablePlaces(d) : std::vector<UnreadablePlace>{};
    auto place = places.begin();
    for (size_t i = 0; i < d.members().size(); ++i) {
        for (; place != places.end() && place->before == i; ++place)
            unreadableRecord(place->unreadable);
        const Member& m = d.members()[i];
        const RecordingFacts& f = m.facts;
        // gap_before is set to null here so that the key exists for a member without a gap, and
        // keeps its position when the value is assigned below.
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
        // A gap of 0.1234567 s becomes 123456.7, rounds to 123457 and is written as 0.123457.
        if (m.gapBefore)
            object["gap_before"] = std::round(*m.gapBefore * kGapResolution) / kGapResolution;
        records.push_back(jsonText(object));
    }
    // Places whose `before` equals the number of members are not reached by the loop above, so
    // they are written here; with no members that is every place.
    if (inPlace)
        for (; place != places.end(); ++place)
            unreadableRecord(place->unreadable);
    else
        for (size_t u = 0; u < d.unreadable().size(); ++u)
            unreadableRecord(u);
    return records;
}

} // namespace haru
