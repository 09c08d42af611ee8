// The standard read's conversion of stored samples into the floats it delivers.
#pragma once

#include <cstddef>

namespace kavtone {

// How a file stores its samples.
struct StoredLayout {
    int size; // bytes per sample: 1 or 2
    bool bigEndian;
    bool isUnsigned;
};

// One channel of `frames` buffered frames, frameBytes apart from `src` on (which points at the
// channel's first sample), into `frames` floats "as stored": a 2-byte sample as its 16-bit
// value, a 1-byte sample as its value times 256, unsigned or two's complement. Vector code for
// the best instruction set the processor has.
void deliverSamples(StoredLayout layout, const unsigned char* src, size_t frameBytes, size_t frames,
                    float* dst);

} // namespace kavtone
