// The one pass over a source: frames of fft samples every hop samples, transformed and added to
// the column grid.
#pragma once

#include "analysis/column_grid.h"
#include "analysis/spectrogram.h"

#include <cstdint>
#include <string>
#include <vector>

namespace haru {

// The recorded pieces of the source's stretch: the frames between its gaps, in order.
std::vector<FrameRange> recordedPieces(const SpectrogramSource& source);
// Transforms in the recorded pieces: in each piece of at least one transform, the frames that fit
// from its first frame on.
uint64_t transformCount(const std::vector<FrameRange>& pieces, int fft, int hop);

// Reads the source and adds the transforms of its recorded pieces to grid (then finishes it);
// frames in gaps, and the last frames of a piece that no transform reaches, are read past. False
// with the source's text in *error when a read fails.
bool analyse(SpectrogramSource& source, int fft, int hop, ColumnGrid& grid,
             const ProgressCallback& progress, std::string* error);

} // namespace haru
