/*
 * Names header variants and works out when a recording ends, answering null or nullopt where there
 * is no variant or no start time.
 */
#include "recordings/recording_info.h"

namespace haru {

const char* variantName(HeaderVariant variant) {
    switch (variant) {
    case HeaderVariant::Bir:
        return "BIR";
    case HeaderVariant::PositionTag:
        return "position tag";
    case HeaderVariant::None:
        break;
    }
    return nullptr;
}

std::optional<double> RecordingInfo::endTime() const {
    if (!startTime) return std::nullopt;
    return *startTime + duration();
}

} // namespace haru
