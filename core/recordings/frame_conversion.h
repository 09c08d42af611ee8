// The conversions between the host's channel blocks of re-centred floats and arrays of whole
// frames in an array library's sample types, in vector code for the best instruction set the
// processor has. Every version gives the values of the plain arithmetic in the comments.
#pragma once

#include "recordings/frame_arrays.h"

#include <cstddef>
#include <cstdint>

namespace haru {

// `n` frames of `width` columns into `out` (values of `type`), column k from the block
// columns[k] (blocks `stride` floats apart). A value v (a whole number) becomes: as Int16, v
// clamped to -32768 ... 32767; as Int32, that times 65536; as Float32, v * (1.0f / 32768); as
// Float64, double(v) * (1.0 / 32768).
void framesFromBlocks(SampleType type, const float* blocks, unsigned long stride,
                      const unsigned* columns, size_t width, size_t n, void* out);

// `n` frames of `width` columns from `in` (values of `type`) into channel blocks `n` floats
// apart. Int16 values stay as they are, Int32 values lose their low 16 bits (v >> 16); floating
// values become sampleFromUnit(v) (recordings/sample_range.h), computed in their own precision.
// Returns the count of values that sampleFromUnit clipped. `in` holds no NaN.
uint64_t blocksFromFrames(SampleType type, const void* in, size_t width, size_t n, float* blocks);

// values[i] *= 1.0f / 32768 for i < n: re-centred values as -1 ... 1.
void scaleToUnit(float* values, size_t n);

} // namespace haru
