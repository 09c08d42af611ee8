// A tile of the long-term spectral average for a browser's view: the plot area alone (no axes,
// title or colour bar), a pixel a column and row, gaps and time outside the recordings in the gap
// grey, as PNG bytes. The same columns as the picture of the same settings, from the store.
#pragma once

#include "pictures/ltsa.h"

#include <string>

namespace haru {

struct LtsaTile {
    std::string png;     // width × height pixels
    LtsaSummary summary; // its axes, level, colour range, and the members left out or missing
};

// Draws the tile of the settings' span (from and to should be given; unset ends are the runs').
// With storedOnly, members whose averages the store lacks are drawn as gaps and counted in
// summary.missing, so that a view stays quick while the store is being filled; otherwise they
// are computed on `threads` threads and stored first, as for a picture. False with a text a
// person can act on in *error.
bool drawLtsaTile(const LtsaPictureSettings& settings, const std::vector<ChannelRun>& runs,
                  LtsaStore* store, int threads, bool storedOnly, LtsaTile* tile,
                  std::string* error);

} // namespace haru
