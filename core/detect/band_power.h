// The detector's signal: for each frame of a run, the power in the band (summed over its bins)
// and the band's strongest bin.
#pragma once

#include "analysis/channel_run.h"
#include "detect/detect_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace haru {

// Frames [first, first + power.size()) of a run.
struct BandFrames {
    uint64_t first = 0;
    std::vector<double> power;    // re a full-scale sine in one bin
    std::vector<float> peakPower; // of the strongest bin in the band
    std::vector<int> peakBin;
};

// Transforms frames [first, end) of the run (which has them all) on the grid. False with the
// run reader's text in *error.
bool computeBandFrames(const ChannelRun& run, const DetectGrid& grid, uint64_t first, uint64_t end,
                       BandFrames* frames, std::string* error);

} // namespace haru
