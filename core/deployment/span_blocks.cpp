// Spans as streams: pieces of samples passed on, pieces of gaps filled.
#include "deployment/span_blocks.h"

#include <algorithm>

namespace haru {

// Turns the pieces a SpanReader delivers into one unbroken stream of frames. Samples pass through
// as read; a gap piece, for which the reader leaves the blocks untouched, has each channel's block
// overwritten with the fill value. A successful read of zero frames marks the end.
SpanBlocks::SpanBlocks(const Deployment& deployment, const SpanPlan& plan, float fill)
    : reader_(deployment, plan), shape_{plan.startTime, plan.sampleRate,
                                        static_cast<unsigned>(plan.channels.size()), plan.frames,
                                        std::nullopt},
      fill_(fill) {}

bool SpanBlocks::read(unsigned long frames, float* blocks, unsigned long stride, unsigned long* got,
                      std::string* error) {
    SpanPiece piece;
    *got = 0;
    if (!reader_.read(frames, blocks, stride, &piece, error)) return false;
    if (piece.gap)
        for (unsigned c = 0; c < shape_.channels; ++c)
            std::fill_n(blocks + c * stride, piece.frames, fill_);
    *got = piece.frames;
    return true;
}

} // namespace haru
