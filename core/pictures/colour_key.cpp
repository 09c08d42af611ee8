// Labels measured with cairo in the font they are drawn in, so that the longest decides how far
// left the key stands.
#include "pictures/colour_key.h"

#include "pictures/drawing.h"
#include "pictures/layout.h"

#include <algorithm>
#include <cmath>

namespace haru {

KeyLayout layoutKey(cairo_t* cr, const std::vector<KeyEntry>& entries, double left, double right,
                    double lastBaseline) {
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    double widest = 0;
    for (const KeyEntry& entry : entries) {
        cairo_text_extents_t te;
        cairo_text_extents(cr, entry.label.c_str(), &te);
        widest = std::max(widest, te.x_advance);
    }
    // On whole pixels, so that the frames stay sharp.
    const double swatchLeft =
        std::floor(std::min(left, right - (kKeySwatchWidth + kKeyLabelGap + widest)));
    const double labelLeft = swatchLeft + kKeySwatchWidth + kKeyLabelGap;
    KeyLayout at;
    // Grown to hold every row's boxes, each of which reaches above its baseline.
    at.bounds = {labelLeft, lastBaseline, labelLeft, lastBaseline};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double baseline = lastBaseline - double(entries.size() - 1 - i) * kKeyRow;
        cairo_text_extents_t te;
        cairo_text_extents(cr, entries[i].label.c_str(), &te);
        at.baselines.push_back(baseline);
        // With its frame, a pixel wide around the colour.
        at.swatches.push_back({swatchLeft - 1, baseline - kKeySwatchHeight - 1,
                               swatchLeft + kKeySwatchWidth + 1, baseline + 1});
        at.labels.push_back(
            {labelLeft, baseline - fe.ascent, labelLeft + te.x_advance, baseline + fe.descent});
        for (const Box& box : {at.swatches.back(), at.labels.back()}) {
            at.bounds.left = std::min(at.bounds.left, box.left);
            at.bounds.top = std::min(at.bounds.top, box.top);
            at.bounds.right = std::max(at.bounds.right, box.right);
            at.bounds.bottom = std::max(at.bounds.bottom, box.bottom);
        }
    }
    return at;
}

void drawKey(cairo_t* cr, const std::vector<KeyEntry>& entries, const KeyLayout& at) {
    cairo_set_line_width(cr, 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Rgb& colour = entries[i].colour;
        const Box& frame = at.swatches[i];
        cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
        cairo_rectangle(cr, frame.left + 1, frame.top + 1, kKeySwatchWidth, kKeySwatchHeight);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, kInk, kInk, kInk);
        cairo_rectangle(cr, frame.left + 0.5, frame.top + 0.5, kKeySwatchWidth + 1,
                        kKeySwatchHeight + 1);
        cairo_stroke(cr);
        text(cr, entries[i].label, at.labels[i].left, at.baselines[i], 0, 1);
    }
}

} // namespace haru
