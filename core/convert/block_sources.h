// The streams a conversion reads: a recording opened through the host, or a file libsndfile reads.
#pragma once

#include "recordings/block_source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <sndfile.h>
#include <vector>

class SOUNDFILE;

namespace haru {

// The rest of a recording opened through the host, every channel, from its current position; a
// position-tag file's position goes with it.
class SoundFileBlocks final : public BlockSource {
  public:
    explicit SoundFileBlocks(SOUNDFILE* sf); // borrowed: the caller closes it
    const StreamShape& shape() const override { return shape_; }
    bool read(unsigned long frames, float* blocks, unsigned long stride, unsigned long* got,
              std::string* error) override;

  private:
    SOUNDFILE* sf_;
    StreamShape shape_;
    uint64_t left_;
};

// A file libsndfile reads. 16-bit and 8-bit integer samples map exactly; other sample formats are
// scaled to 16 bits, rounded and clipped (and the clipped samples counted).
class SndfileBlocks final : public BlockSource {
  public:
    // The start time is `startTime` when given, else the one the file's metadata carries (see
    // recordings/sndfile_metadata.h); a file with neither is refused. Null with the reason in
    // *error.
    static std::unique_ptr<SndfileBlocks> open(const std::string& path,
                                               std::optional<double> startTime, std::string* error);
    ~SndfileBlocks() override;
    SndfileBlocks(const SndfileBlocks&) = delete;
    SndfileBlocks& operator=(const SndfileBlocks&) = delete;

    const StreamShape& shape() const override { return shape_; }
    bool read(unsigned long frames, float* blocks, unsigned long stride, unsigned long* got,
              std::string* error) override;
    uint64_t clipped() const { return clipped_; }

  private:
    SndfileBlocks(SNDFILE* file, const SF_INFO& info, double startTime,
                  std::optional<PositionTag> position);
    SNDFILE* file_;
    bool exact_; // read as shorts, without scaling
    StreamShape shape_;
    std::vector<short> shorts_;
    std::vector<float> floats_;
    uint64_t clipped_ = 0;
};

} // namespace haru
