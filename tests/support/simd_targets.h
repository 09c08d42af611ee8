// Runs a piece of a test once for every instruction set that the Highway code of the host and
// the application library was built for and this processor runs, each forced in turn.
#pragma once

#include <functional>

namespace fixtures {

// Calls `run` with each target's name while that target is the one dispatched to; afterwards
// the dispatch picks the best target again.
void forEachSimdTarget(const std::function<void(const char* target)>& run);

} // namespace fixtures
