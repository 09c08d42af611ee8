// Events in frames: stretches of frames above the threshold, those closer than the minimum
// separation merged, kept when their length lies between the shortest and the longest.
#pragma once

#include "detect/detect_settings.h"

#include <cstdint>
#include <vector>

namespace haru {

// Frames [first, last] of a run, both inclusive.
struct FrameEvent {
    uint64_t first = 0, last = 0;
    bool operator==(const FrameEvent&) const = default;
};

// The events that begin in frames [ownFirst, ownEnd), from `above` (one flag per frame from
// frame `windowFirst`). Frames before the window and after it are unknown, unless the window
// begins at the run's first frame or `reachesRunEnd`: the run's ends are where events end. A
// unit of work gets the events of the whole run when its window holds grid.widestMerge + 1
// frames before ownFirst and grid.longestEvent + grid.widestMerge frames from ownEnd on.
std::vector<FrameEvent> eventsInWindow(const std::vector<uint8_t>& above, uint64_t windowFirst,
                                       bool reachesRunEnd, uint64_t ownFirst, uint64_t ownEnd,
                                       const DetectGrid& grid);

} // namespace haru
