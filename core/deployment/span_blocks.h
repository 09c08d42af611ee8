// A planned span as a stream of blocks for the writers (and any reader that wants frames without
// pieces): gaps come out as frames of one fill value.
#pragma once

#include "deployment/span_reader.h"
#include "recordings/block_source.h"

namespace haru {

class SpanBlocks final : public BlockSource {
  public:
    // Zeros fill gaps for the writers; NaN marks them for arrays.
    SpanBlocks(const Deployment& deployment, const SpanPlan& plan, float fill = 0.0f);
    const StreamShape& shape() const override { return shape_; }
    bool read(unsigned long frames, float* blocks, unsigned long stride, unsigned long* got,
              std::string* error) override;

  private:
    SpanReader reader_;
    StreamShape shape_;
    float fill_;
};

} // namespace haru
