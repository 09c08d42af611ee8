// One pass over the flags, a chain of merged stretches open at a time.
#include "detect/event_frames.h"

namespace haru {

std::vector<FrameEvent> eventsInWindow(const std::vector<uint8_t>& above, uint64_t windowFirst,
                                       bool reachesRunEnd, uint64_t ownFirst, uint64_t ownEnd,
                                       const DetectGrid& grid) {
    std::vector<FrameEvent> events;
    auto close = [&](const FrameEvent& chain) {
        const uint64_t length = chain.last - chain.first + 1;
        if (chain.first >= ownFirst && chain.first < ownEnd && length >= grid.shortestEvent &&
            length <= grid.longestEvent)
            events.push_back(chain);
    };
    bool open = false;
    FrameEvent chain;
    const uint64_t windowEnd = windowFirst + above.size();
    for (uint64_t k = windowFirst; k < windowEnd; ++k) {
        if (!above[size_t(k - windowFirst)]) continue;
        if (open && k - chain.last - 1 <= grid.widestMerge) {
            chain.last = k;
            continue;
        }
        if (open) close(chain);
        if (k >= ownEnd) return events; // later chains begin outside the unit
        open = true;
        chain = {k, k};
    }
    // A chain still open is closed by the run's end or by enough frames below the threshold;
    // otherwise it began past ownEnd or is longer than the longest event already.
    if (open && (reachesRunEnd || windowEnd - chain.last - 1 > grid.widestMerge)) close(chain);
    return events;
}

} // namespace haru
