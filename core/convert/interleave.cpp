// Channel blocks of floats into interleaved 16-bit frames.
#include "convert/interleave.h"

#include "kavtone/dispatch.h"

namespace haru {

// Channel blocks of re-centred values (whole numbers in the 16-bit range) into interleaved
// frames. One channel is a plain run, which the compiler turns into vector conversions.
HARU_CLONES void interleave(const float* blocks, unsigned long stride, unsigned long channels,
                            unsigned long frames, short* out) {
    if (channels == 1) {
        for (unsigned long i = 0; i < frames; ++i)
            out[i] = static_cast<short>(blocks[i]);
        return;
    }
    for (unsigned long c = 0; c < channels; ++c) {
        const float* src = blocks + c * stride;
        short* dst = out + c;
        for (unsigned long i = 0; i < frames; ++i)
            dst[i * channels] = static_cast<short>(src[i]);
    }
}

} // namespace haru
