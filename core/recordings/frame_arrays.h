// Frames of a recording as the arrays that array libraries (numpy) hold: frame after frame, one
// value per column, in their sample types. Reads and writes go through buffers small enough to
// stay in the processor's cache, so that no pass over the samples leaves it.
#pragma once

#include "kavtone/kavtone.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace haru {

// Samples a read hands over at once when its values are converted or gathered elsewhere: few
// enough for the floats to stay in the processor's first-level cache through re-centring and
// the conversion that follows.
inline constexpr unsigned long kCachedBlockValues = 4 * 1024;

// Floating types hold -1 ... 1 (full scale 1.0), 16-bit integers the re-centred values as they
// are, 32-bit integers those values shifted left by 16 bits.
enum class SampleType { Int16, Int32, Float32, Float64 };

size_t sampleBytes(SampleType type);

// Converts `frames` frames of channel blocks of re-centred values, `stride` floats apart, into
// `out`: frames * columns.size() values of `type`, column k from block columns[k].
void blocksToFrames(SampleType type, const float* blocks, unsigned long stride,
                    const std::vector<unsigned>& columns, unsigned long frames, void* out);

// Reads `frames` frames of a recording a module reads from its current position into `out`:
// frames * columns.size() values of `type`, frame after frame, column k holding the columns[k]-th
// selected channel. One selected channel read as 32-bit floats goes straight into `out`.
bool readFrames(SOUNDFILE* sf, uint64_t frames, const std::vector<unsigned>& columns,
                SampleType type, void* out, std::string* error);

// Writes `frames` frames of all the file's channels from `in` (frames * channels values of
// `type`, frame after frame). Floating values are rounded to the nearest sample value and clipped
// to the range, and *clipped counts those that lay outside; 32-bit integers are shifted right by
// 16 bits. Data holding a NaN is refused before any of it is written.
bool writeFrames(SOUNDFILE* sf, uint64_t frames, SampleType type, const void* in, uint64_t* clipped,
                 std::string* error);

} // namespace haru
