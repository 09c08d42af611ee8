// Tiles: the plot area of the picture of the same settings, pixel for pixel, from the store; with
// only what is stored, members the store lacks drawn as gaps and counted, nothing computed.
#include "pictures/level_tile.h"
#include "pictures/ltsa.h"

#include "recordings.h"
#include "support/fixtures.h"
#include "support/ltsa_plot.h"
#include "support/ltsa_store_dir.h"
#include "support/png_image.h"

#include <gtest/gtest.h>

namespace hs = haru;
using namespace ltsa_test;

namespace {

struct Drawn {
    bool ok;
    std::string error;
    hs::LevelTile tile;
    hs::LtsaSummary summary;
};

// The tile of the picture's columns, with only what the store holds or computing what it lacks.
Drawn tileOf(const hs::LtsaPictureSettings& settings, const std::vector<hs::ChannelRun>& runs,
             hs::LtsaStore* store, bool storedOnly) {
    Drawn d;
    std::optional<hs::LtsaColumns> columns;
    d.ok = hs::ltsaColumns(settings, runs, store, 3,
                           storedOnly ? hs::MissingAverages::Skip : hs::MissingAverages::Compute,
                           &columns, &d.error, nullptr, &d.summary) &&
           hs::paintLevelTile(settings.look, columns->levels(), d.summary.range, &d.tile, &d.error);
    return d;
}

// Four days at 32 Hz with a day's gap after the second, a 6 Hz tone on the fourth; tiles of
// 300 × 64 pixels of windows of it.
class LtsaTiles : public ::testing::Test {
  protected:
    Recordings recordings{
        {{kFirstDay, 32, days(2, 32), 200, {}},
         {kFirstDay + 3 * kDay, 32, days(2, 32), 200, {{6, 4000, kFirstDay + 4 * kDay, 2e9}}}}};
    std::vector<hs::ChannelRun> runs = recordings.runs();
    hs::LtsaPictureSettings settings = [] {
        hs::LtsaPictureSettings s;
        s.averages.average = 5;
        s.look.width = 300;
        s.look.height = 64;
        s.look.minDb = -80;
        s.look.maxDb = -20;
        return s;
    }();
    fixtures::TempDir dir;
    fixtures::StoreDir store;
};

TEST_F(LtsaTiles, ATileIsThePicturesPlotAreaPixelForPixel) {
    struct Window {
        const char* name;
        double from, to; // days from the first
        int level;       // of blocks drawn from
        bool gaps;       // whether it shows a gap
    };
    const Window windows[] = {
        {"all of it and a day after", 0, 6, 2, true},
        {"across the gap", 1.5, 3.5, 1, true},
        {"an hour", 4.25, 4.25 + 1 / 24.0, 0, false},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        settings.from = kFirstDay + w.from * kDay;
        settings.to = kFirstDay + w.to * kDay;
        hs::LtsaSummary summary;
        std::string error;
        ASSERT_TRUE(hs::renderLtsa(settings, runs, &store.store(), 2, dir.file("picture.png"),
                                   &error, nullptr, &summary))
            << error;
        recordings.resetCount();
        const Drawn d = tileOf(settings, runs, &store.store(), true);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(recordings.framesRead(), 0u);
        EXPECT_EQ(d.summary.level, w.level);
        EXPECT_EQ(d.summary.pending, 0u);
        fixtures::writeFile(dir.file("tile.png"), {d.tile.png.begin(), d.tile.png.end()});
        const fixtures::PngImage tile(dir.file("tile.png"));
        const fixtures::LtsaPlot picture(dir.file("picture.png"), summary.layout);
        ASSERT_TRUE(tile.ok() && picture.ok());
        ASSERT_EQ(tile.width(), settings.look.width);
        ASSERT_EQ(tile.height(), settings.look.height);
        int gaps = 0;
        for (int x = 0; x < settings.look.width; ++x)
            for (int row = 0; row < settings.look.height; ++row) {
                const uint32_t pixel = tile.pixel(x, settings.look.height - 1 - row);
                ASSERT_EQ(pixel, picture.plot(x, row)) << x << " " << row;
                gaps += pixel == fixtures::kLtsaGapPixel ? 1 : 0;
            }
        EXPECT_EQ(gaps > 0, w.gaps);
    }
}

TEST_F(LtsaTiles, WhatTheStoreLacksIsDrawnAsGapsAndCountedOrComputedWhenAsked) {
    settings.from = kFirstDay;
    settings.to = kFirstDay + 5 * kDay;
    const Drawn empty = tileOf(settings, runs, &store.store(), true);
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.summary.pending, 4u);
    EXPECT_EQ(recordings.framesRead(), 0u);
    fixtures::writeFile(dir.file("empty.png"), {empty.tile.png.begin(), empty.tile.png.end()});
    const fixtures::PngImage blank(dir.file("empty.png"));
    ASSERT_TRUE(blank.ok());
    for (int x = 0; x < settings.look.width; x += 7)
        EXPECT_EQ(blank.pixel(x, 10), fixtures::kLtsaGapPixel) << x;

    const Drawn computed = tileOf(settings, runs, &store.store(), false);
    ASSERT_TRUE(computed.ok) << computed.error;
    EXPECT_EQ(computed.summary.computed, 4u);
    recordings.resetCount();
    const Drawn stored = tileOf(settings, runs, &store.store(), true);
    ASSERT_TRUE(stored.ok) << stored.error;
    EXPECT_EQ(stored.tile.png, computed.tile.png);
    EXPECT_EQ(recordings.framesRead(), 0u);
    // Without a store, computed for the tile alone: the same tile.
    const Drawn alone = tileOf(settings, runs, nullptr, true);
    ASSERT_TRUE(alone.ok) << alone.error;
    EXPECT_EQ(alone.tile.png, computed.tile.png);
}

} // namespace
