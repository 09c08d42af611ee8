// Coarser levels of a member's averages, so that a picture of months reads a few megabytes rather
// than every average: level L holds the means of blocks of 8^L consecutive averages of one
// member (the last block of a member may hold fewer). A block is drawn like an average that
// stands for `count` averages; the same blocks are made whether the averages are computed afresh
// or read from the cache. Every record made, of any level (level 0: an average on its own), holds
// its power rounded as the cache keeps it (power_code.h).
#pragma once

#include "analysis/ltsa/averages.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace haru {

inline constexpr int kLtsaBlockFactor = 8;
inline constexpr int kLtsaLevels = 6; // levels 0 (the averages) to 5 (blocks of 32768)
// A picture takes the coarsest level whose blocks are at most this part of a column.
inline constexpr double kLtsaBlocksPerColumn = 4;

// Averages a block of a level holds, and the blocks of a member of `averages` averages.
uint64_t ltsaBlockSize(int level);
uint64_t ltsaBlocks(uint64_t averages, int level);
// The level a picture with columns of columnSeconds draws from.
int ltsaLevelFor(double averageSeconds, double columnSeconds);

// Makes the blocks of levels firstLevel..lastLevel from one member's averages as they come.
class LtsaBlockMaker {
  public:
    using Sink = std::function<bool(int level, const LtsaAverage& block, std::string* error)>;
    LtsaBlockMaker(int firstLevel, int lastLevel, Sink sink);
    bool add(const LtsaAverage& average, std::string* error);
    // Hands on the blocks left short by the member's end; call once after the last add.
    bool finish(std::string* error);

  private:
    struct Level {
        int level;
        std::vector<double> sum;
        double startTime = 0, effort = 0;
        uint64_t count = 0;
    };
    bool emit(Level& level, std::string* error);

    std::vector<Level> levels_;
    Sink sink_;
    double sampleRate_ = 0;
    int fft_ = 0;
    std::vector<float> power_;
};

} // namespace haru
