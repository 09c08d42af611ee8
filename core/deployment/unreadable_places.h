// Where the files that could not be read lie among a deployment's members: where their names put
// them, since nothing else tells their times. A recorder names its files in the order it writes
// them, so a damaged DEPLOY.042 lies between DEPLOY.041 and DEPLOY.043, in the gap its loss
// leaves.
#pragma once

#include "deployment/deployment.h"

#include <cstddef>
#include <vector>

namespace haru {

struct UnreadablePlace {
    size_t unreadable = 0;   // its number in deployment.unreadable()
    size_t before = 0;       // how many members (in time order) come before it: it lies between
                             // member before - 1 and member before; 0 before the first
    double from = 0, to = 0; // the time it may have held: from the end of the member before it by
                             // name to the start of the one after (infinite where there is none)
    // Whether it may have held time in [begin, end).
    bool touches(double begin, double end) const { return from < end && to >= begin; }
};

// Every unreadable file's place, in the order of their places (then of their names).
std::vector<UnreadablePlace> unreadablePlaces(const Deployment& deployment);

} // namespace haru
