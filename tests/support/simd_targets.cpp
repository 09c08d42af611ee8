#include "simd_targets.h"

#include <hwy/highway.h>
#include <hwy/targets.h>

namespace fixtures {

void forEachSimdTarget(const std::function<void(const char* target)>& run) {
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        run(hwy::TargetName(target));
    }
    hwy::SetSupportedTargetsForTest(0);
}

} // namespace fixtures
