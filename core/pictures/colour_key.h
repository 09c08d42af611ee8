// A key to the colours of a picture that the colour bar does not hold (gaps, time recorded):
// framed swatches, one a row with its label after it, laid out in the bottom right corner.
#pragma once

#include "pictures/box.h"
#include "pictures/colormap.h"

#include <string>
#include <vector>

typedef struct _cairo cairo_t; // <cairo.h>

namespace haru {

struct KeyEntry {
    Rgb colour;
    std::string label;
};

// Where a key's entries go: each swatch's box, its label's box and the row's baseline, in the
// entries' order, and the box around them all.
struct KeyLayout {
    std::vector<Box> swatches, labels;
    std::vector<double> baselines;
    Box bounds;
};

// Lays the entries out one a row in the label font set on cr, the last row on lastBaseline and
// those before it above: the swatches in a column at `left`, or further left as far as it takes
// for the longest label to end at `right`.
KeyLayout layoutKey(cairo_t* cr, const std::vector<KeyEntry>& entries, double left, double right,
                    double lastBaseline);

// Draws the entries where layoutKey put them.
void drawKey(cairo_t* cr, const std::vector<KeyEntry>& entries, const KeyLayout& at);

// Where a drawn picture's texts (labels, names, title) and its key went.
struct PictureBoxes {
    std::vector<Box> texts;
    KeyLayout key;
};

} // namespace haru
