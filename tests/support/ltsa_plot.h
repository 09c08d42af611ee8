// A long-term spectral average picture read back from its PNG: the plot's pixels by column and
// row, and the effort strip's.
#pragma once

#include "analysis/ltsa/frequency_rows.h"
#include "pictures/colormap.h"
#include "pictures/drawing.h"
#include "pictures/layout.h"
#include "pictures/ltsa_picture.h"
#include "support/png_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fixtures {

class LtsaPlot {
  public:
    LtsaPlot(const std::string& path, const haru::LtsaLayout& layout)
        : image_(path), layout_(layout) {}
    bool ok() const { return image_.ok(); }
    // The plot's pixel of a column and row (row 0 at the bottom).
    uint32_t plot(int column, int row) const {
        return image_.pixel(layout_.plotLeft + column,
                            layout_.plotTop + layout_.plotHeight - 1 - row);
    }
    uint32_t strip(int column) const {
        return image_.pixel(layout_.plotLeft + column,
                            layout_.stripTop + haru::kEffortStripHeight / 2);
    }
    // The middle of the swatch of the strip's key: its first row (recorded) or its second.
    uint32_t stripKey(int row) const {
        haru::Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
        haru::Context cr(cairo_create(surface.get()));
        haru::setFont(cr.get(), haru::kLabelFontSize);
        const haru::Box swatch = haru::effortKey(cr.get(), layout_).swatches.at(std::size_t(row));
        return image_.pixel(int((swatch.left + swatch.right) / 2),
                            int((swatch.top + swatch.bottom) / 2));
    }

  private:
    PngImage image_;
    haru::LtsaLayout layout_;
};

inline const uint32_t kLtsaGapPixel = haru::rgbPixel(haru::kGapColour) & 0xffffff;

// The picture's row of `rows` that shows a frequency.
inline int ltsaRowOf(double frequency, const haru::FrequencyAxis& axis, int rows) {
    return std::min(rows - 1, int(axis.fractionOf(frequency) * rows));
}

} // namespace fixtures
