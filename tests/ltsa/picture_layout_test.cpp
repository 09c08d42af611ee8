// Where the long-term spectral average picture puts its key to the effort strip: inside the
// image and clear of every text (tick labels and their dates, the axes' and the colour bar's
// names and labels, the title), of the plot, the strip and the colour bar, for spans whose last
// tick carries a date or a long label, at the default size and the smallest.
#include "analysis/ltsa/columns.h"
#include "pictures/colormap.h"
#include "pictures/drawing.h"
#include "pictures/layout.h"
#include "pictures/ltsa_picture.h"

#include "recordings.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace hs = haru;
using ltsa_test::kDay;
using ltsa_test::kFirstDay; // 2003-02-14 00:00 UTC

namespace {

// Gives a box as left, top .. right, bottom, so that a failed check says where both boxes lie.
std::string describe(const hs::Box& b) {
    std::ostringstream s;
    s << "[" << b.left << ", " << b.top << " .. " << b.right << ", " << b.bottom << "]";
    return s.str();
}

// Draws 5 spans at 4 sizes with 2 units, 40 pictures in all, and checks the boxes that drawLtsa
// hands back rather than pixels, so a collision is found even where the colours would hide it.
TEST(LtsaPictureLayout, TheStripKeyStaysInsideTheImageAndClearOfTextsPlotAndColourBar) {
    // 2003-01-01 00:00 UTC in Unix seconds. 2003 has 365 days, so the year's span ends exactly on
    // the next new year.
    const double newYear2003 = 1041379200;
    const struct {
        const char* name;
        double from, to;
    } spans[] = {
        {"a day ending at midnight, the last tick dated", kFirstDay + kDay, kFirstDay + 2 * kDay},
        {"a week, the last label a date", kFirstDay, kFirstDay + 7 * kDay},
        {"a year, the last label a year", newYear2003, newYear2003 + 365 * kDay},
        {"two minutes across midnight", kFirstDay - 60, kFirstDay + 60},
        {"ten seconds", kFirstDay + 3600, kFirstDay + 3610},
    };
    // These are sizes of the plot; ltsaLayout derives the larger image around it. The low and
    // narrow ones leave the least room for the key beside the other texts.
    const struct { int width, height; } sizes[] = {{1000, 400}, {64, 64}, {200, 100}, {3000, 64}};
    for (const auto& span : spans)
        for (const auto& size : sizes)
            for (const char* unit : {"dB re 1 FS²/Hz", "dB re 1 µPa²/Hz"}) {
                SCOPED_TRACE(std::string(span.name) + ", " + std::to_string(size.width) + " × " +
                             std::to_string(size.height) + ", " + unit);
                const hs::LtsaAxes axes{
                    span.from, span.to, {0, 50, false}, size.width, size.height};
                // Finished without any averages added: the checks concern positions only, which
                // need the axes and no levels.
                hs::LtsaColumns columns(axes);
                columns.finish();
                const hs::LtsaLayout at = hs::ltsaLayout(size.width, size.height);
                const hs::Surface surface(
                    cairo_image_surface_create(CAIRO_FORMAT_RGB24, at.imageWidth, at.imageHeight));
                const hs::Context cr(cairo_create(surface.get()));
                const hs::LtsaLook look{
                    {-60, -10}, &hs::kViridis, "week — 2003-02-14 – 2003-02-21 UTC", unit};
                hs::PictureBoxes boxes;
                ASSERT_TRUE(hs::drawLtsa(cr.get(), at, columns, look, &boxes));
                // A cairo context keeps its first error and ignores later drawing, so one check
                // after the drawing covers all of it.
                ASSERT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);

                const hs::Box image{0, 0, double(at.imageWidth), double(at.imageHeight)};
                // The colour bar starts a fixed gap to the right of the plot's right edge.
                const double barLeft = at.plotLeft + at.plotWidth + hs::kColourBarGap;
                // With their frames.
                const std::vector<hs::Box> drawn = {
                    {at.plotLeft - 1.0, at.plotTop - 1.0, at.plotLeft + at.plotWidth + 1.0,
                     at.stripTop + hs::kEffortStripHeight + 1.0},
                    {barLeft - 1, at.plotTop - 1.0, barLeft + hs::kColourBarWidth + 1,
                     at.plotTop + at.plotHeight + 1.0}};
                const hs::KeyLayout& key = boxes.key;
                // The loop over the rows below indexes both swatches, so a different count has to
                // end the test here.
                ASSERT_EQ(key.swatches.size(), 2u);
                // Swatches and labels go into one list, so that each meets the same checks and is
                // also compared with the others.
                std::vector<hs::Box> parts = key.swatches;
                parts.insert(parts.end(), key.labels.begin(), key.labels.end());
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    const hs::Box& part = parts[i];
                    EXPECT_TRUE(hs::contains(image, part)) << describe(part);
                    EXPECT_TRUE(hs::contains(key.bounds, part)) << describe(part);
                    // Stricter than lying inside the image: the right side must keep the key's
                    // margin free as well.
                    EXPECT_LE(part.right, image.right - hs::kKeyMargin) << describe(part);
                    // The key's own labels must not be among these texts, or each would overlap
                    // itself and fail.
                    for (const hs::Box& other : boxes.texts)
                        EXPECT_FALSE(hs::overlaps(part, other))
                            << describe(part) << " over the text at " << describe(other);
                    for (const hs::Box& other : drawn)
                        EXPECT_FALSE(hs::overlaps(part, other))
                            << describe(part) << " over " << describe(other);
                    // Starting at i + 1 compares each pair once and no part with itself.
                    for (std::size_t j = i + 1; j < parts.size(); ++j)
                        EXPECT_FALSE(hs::overlaps(part, parts[j]))
                            << describe(part) << " over " << describe(parts[j]);
                }
                // Each label after its swatch, apart from it, on the swatch's row.
                for (std::size_t row = 0; row < 2; ++row) {
                    // A label may start up to one pixel short of the full gap.
                    EXPECT_GE(key.labels[row].left - key.swatches[row].right, hs::kKeyLabelGap - 1);
                    // With the next check this asks that the two share some height, not that they
                    // are centred: a swatch from 10 to 20 and a label from 8 to 19 pass, a label
                    // starting at 20 does not.
                    EXPECT_LT(key.labels[row].top, key.swatches[row].bottom);
                    EXPECT_GT(key.labels[row].bottom, key.swatches[row].top);
                }
            }
}

} // namespace
