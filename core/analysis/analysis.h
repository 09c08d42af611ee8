// The one pass over a source: frames of fft samples every hop samples, transformed and added to
// the column grid.
#pragma once

#include "analysis/column_grid.h"
#include "analysis/spectrogram.h"

#include <cstdint>
#include <string>

namespace haru {

// Transforms in a stretch of frameCount samples: the frames that fit, or one zero-padded frame
// when the stretch is shorter than a transform.
uint64_t transformCount(uint64_t frameCount, int fft, int hop);

// Reads the source and adds its transforms to grid (then finishes it). False with the source's
// text in *error when a read fails.
bool analyse(SpectrogramSource& source, int fft, int hop, ColumnGrid& grid,
             const ProgressCallback& progress, std::string* error);

} // namespace haru
