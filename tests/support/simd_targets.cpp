/*
 * Walks a bit mask of instruction sets, forcing one at a time around the callback.
 */
#include "simd_targets.h"

#include "kavtone/simd.h"

#include <hwy/targets.h>

namespace fixtures {

void forEachSimdTarget(const std::function<void(const char* target)>& run) {
    kavtone::restrictSimdTargets(0);
    const int64_t runnable = kavtone::simdTargets() & HWY_TARGETS;
    for (int64_t targets = runnable; targets != 0; targets &= targets - 1) {
        // The lowest set bit: 0b1100 gives 0b0100, then 0b1000 once the loop clears that.
        const int64_t target = targets & -targets;
        kavtone::restrictSimdTargets(target);
        run(hwy::TargetName(target));
    }
    kavtone::restrictSimdTargets(0);
}

} // namespace fixtures
