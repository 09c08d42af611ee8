/*
 * Builds the option table once, on the first call, and hands out a reference to that single static
 * vector, so later calls neither rebuild nor copy it.
 */
#include "pictures/ltsa_options.h"

#include "analysis/ltsa/geometry.h"
#include "pictures/picture_look.h"

#include <limits>

namespace haru {

const std::vector<NumberOption>& ltsaNumberOptions() {
    static const std::vector<NumberOption> options = [] {
        constexpr double kInfinity = std::numeric_limits<double>::infinity();
        // The last flag shuts out the bound itself; --fmin below leaves the flag off and so
        // accepts 0.
        const NumberRule aboveZero{false, 0, kInfinity, true};
        std::vector<NumberOption> all = {
            {"--average", aboveZero, LtsaSettings().average},
            {"--resolution", aboveZero},
            {"--fmin", {false, 0, kInfinity}},
            {"--fmax", aboveZero},
            kChannelOption,
        };
        const std::vector<NumberOption>& look = pictureLookOptions();
        all.insert(all.end(), look.begin(), look.end());
        return all;
    }();
    return options;
}

} // namespace haru
