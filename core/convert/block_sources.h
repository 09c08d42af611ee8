// The stream a conversion reads: a recording of any format, from its current position.
#pragma once

#include "recordings/block_source.h"
#include "recordings/recording.h"

#include <cstdint>

namespace haru {

// The rest of a recording, every channel, from its current position; a position-tag file's
// position goes with it. Values that are not whole 16-bit samples (24-bit, floating-point and
// lossy formats) are rounded and clipped to the 16-bit range, and the clipped ones counted.
class RecordingBlocks final : public BlockSource {
  public:
    explicit RecordingBlocks(Recording& recording); // borrowed: the caller keeps it
    const StreamShape& shape() const override { return shape_; }
    bool read(unsigned long frames, float* blocks, unsigned long stride, unsigned long* got,
              std::string* error) override;
    uint64_t clipped() const { return clipped_; }

  private:
    Recording& recording_;
    StreamShape shape_;
    uint64_t clipped_ = 0;
};

} // namespace haru
