/*
 * Places each unreadable file among the members by comparing paths. An index of the members sorted
 * by path gives the file its neighbours by name: the one before sets its position and one time
 * bound, the one after the other bound. The places are then sorted by position, which lets
 * timelineRecords merge them in one pass.
 */
#include "deployment/unreadable_places.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace haru {

std::vector<UnreadablePlace> unreadablePlaces(const Deployment& d) {
    const std::vector<Member>& members = d.members();
    std::vector<size_t> byName(members.size());
    // Sorts indices, not members, so each entry still tells the member's position in time.
    std::iota(byName.begin(), byName.end(), size_t{0});
    std::sort(byName.begin(), byName.end(),
              [&](size_t a, size_t b) { return members[a].path < members[b].path; });
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    std::vector<UnreadablePlace> places;
    for (size_t u = 0; u < d.unreadable().size(); ++u) {
        const std::string& name = d.unreadable()[u].path;
        const auto next =
            std::lower_bound(byName.begin(), byName.end(), name,
                             [&](size_t m, const std::string& n) { return members[m].path < n; });
        UnreadablePlace place;
        place.unreadable = u;
        place.from = -kInfinity;
        place.to = kInfinity;
        if (next != byName.begin()) {
            // The position comes from the neighbour's index in time, not its rank by name: a
            // neighbour at index 4 gives `before` 5. Without one, `before` stays 0.
            const Member& previous = members[*std::prev(next)];
            place.before = *std::prev(next) + 1;
            place.from = d.runs()[previous.run].timeOf(
                static_cast<int64_t>(previous.offsetInRun + previous.facts.frames));
        }
        if (next != byName.end()) place.to = members[*next].facts.startTime;
        if (place.to < place.from) std::swap(place.from, place.to); // names out of time order
        places.push_back(place);
    }
    std::stable_sort(
        places.begin(), places.end(),
        [](const UnreadablePlace& a, const UnreadablePlace& b) { return a.before < b.before; });
    return places;
}

} // namespace haru
