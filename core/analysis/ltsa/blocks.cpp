// Block means summed in double, per level, straight from the averages; level 0 is the averages
// themselves.
#include "analysis/ltsa/blocks.h"

#include "analysis/ltsa/power_code.h"
#include "analysis/spectrum_loops.h"

#include <algorithm>
#include <cmath>

namespace haru {

// Condenses consecutive averages into blocks of several sizes and picks the size that suits a
// drawing. ltsaBlockSize gives the averages per block of a level, and both ltsaBlocks and
// ltsaLevelFor build on it. LtsaBlockMaker adds each average to all its levels at once; emit sends
// a block to the sink when it is full. finish sends the partly filled ones, so it must follow the
// last add.
uint64_t ltsaBlockSize(int level) {
    uint64_t size = 1;
    for (int l = 0; l < level; ++l)
        size *= kLtsaBlockFactor;
    return size;
}

uint64_t ltsaBlocks(uint64_t averages, int level) {
    const uint64_t size = ltsaBlockSize(level);
    // Rounds up to count a partial last block: 1000 averages in blocks of 64 make 16, the last
    // holding 40.
    return (averages + size - 1) / size;
}

int ltsaLevelFor(double averageSeconds, double columnSeconds) {
    int level = 0;
    // Climbs while the next level still puts kLtsaBlocksPerColumn blocks or more in a column;
    // level 0 is the fallback when none does.
    while (level + 1 < kLtsaLevels &&
           double(ltsaBlockSize(level + 1)) * averageSeconds * kLtsaBlocksPerColumn <=
               columnSeconds)
        ++level;
    return level;
}

LtsaBlockMaker::LtsaBlockMaker(int firstLevel, int lastLevel, Sink sink) : sink_(std::move(sink)) {
    for (int level = firstLevel; level <= lastLevel; ++level)
        levels_.push_back({level, {}});
}

bool LtsaBlockMaker::emit(Level& level, std::string* error) {
    // Every average weighs the same in the mean, whatever its effort.
    for (std::size_t k = 0; k < power_.size(); ++k)
        power_[k] = roundedPower(float(level.sum[k] / double(level.count)));
    const LtsaAverage block{level.startTime, float(level.effort),  sampleRate_, fft_,
                            power_,          uint32_t(level.count)};
    // A count of 0 makes the next add clear the sums and take a new start time, and lets finish
    // skip this level.
    level.count = 0;
    level.effort = 0;
    return sink_(level.level, block, error);
}

bool LtsaBlockMaker::add(const LtsaAverage& average, std::string* error) {
    // emit stamps these on its blocks, so averages sharing a block need the same rate and
    // transform size.
    sampleRate_ = average.sampleRate;
    fft_ = average.fft;
    const std::size_t bins = average.power.size();
    power_.resize(bins);
    for (Level& level : levels_) {
        if (level.level == 0) continue;
        if (level.count == 0) {
            level.sum.assign(bins, 0.0);
            level.startTime = average.startTime;
        }
        addWidened(average.power.data(), level.sum.data(), int(bins));
    }
    for (Level& level : levels_) {
        if (level.level == 0) {
            // A block of one average is the average, rounded as the store keeps it.
            for (std::size_t k = 0; k < bins; ++k)
                power_[k] = roundedPower(average.power[k]);
            const LtsaAverage block{
                average.startTime, average.effort, sampleRate_, fft_, power_, 1};
            if (!sink_(0, block, error)) return false;
            continue;
        }
        level.effort += average.effort;
        if (++level.count == ltsaBlockSize(level.level) && !emit(level, error)) return false;
    }
    return true;
}

bool LtsaBlockMaker::finish(std::string* error) {
    for (Level& level : levels_)
        if (level.count > 0 && !emit(level, error)) return false;
    return true;
}

} // namespace haru
