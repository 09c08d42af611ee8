// Runs a piece of a test once for every instruction set that the vector code of the host and the
// application library was built for and this processor runs, each forced in turn.
#pragma once

#include <functional>

namespace fixtures {

// Calls `run` with each target's name while that target is the one picked; afterwards the best
// is picked again.
void forEachSimdTarget(const std::function<void(const char* target)>& run);

} // namespace fixtures
