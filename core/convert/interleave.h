// Channel blocks of re-centred values into interleaved 16-bit frames, for writers that take frames.
#pragma once

namespace haru {

// `channels` blocks of `frames` floats, `stride` floats apart, each value a whole number in the
// 16-bit range, into frames * channels interleaved shorts.
void interleave(const float* blocks, unsigned long stride, unsigned long channels,
                unsigned long frames, short* out);

} // namespace haru
