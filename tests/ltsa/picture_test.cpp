// Pictures of generated deployments, read back from the PNG: where tones and gaps show, that a
// picture drawn from the cache is the freshly computed one to the byte, calibrated levels, and
// the formats a picture's name asks for.
#include "analysis/calibration.h"
#include "pictures/colormap.h"
#include "pictures/drawing.h"
#include "pictures/ltsa.h"

#include "recordings.h"
#include "store/entry_file.h"
#include "support/fixtures.h"
#include "support/ltsa_plot.h"
#include "support/ltsa_store_dir.h"
#include "support/png_image.h"

#include <cmath>
#include <gtest/gtest.h>

namespace hs = haru;
using namespace ltsa_test;

namespace {

using Picture = fixtures::LtsaPlot;
using fixtures::kLtsaGapPixel;

// The picture's row that shows a frequency.
int rowOf(double frequency, const hs::LtsaAxes& axes) {
    return fixtures::ltsaRowOf(frequency, axes.frequency, axes.rows);
}

struct Rendered {
    bool ok;
    std::string error;
    hs::LtsaSummary summary;
    fixtures::Bytes png;
};

Rendered render(const hs::LtsaPictureSettings& settings, const std::vector<hs::ChannelRun>& runs,
                hs::LtsaStore* store, const std::string& path, int threads = 1) {
    Rendered r;
    r.ok = hs::renderLtsa(settings, runs, store, threads, path, &r.error, nullptr, &r.summary);
    if (r.ok) r.png = fixtures::readFile(path);
    return r;
}

TEST(LtsaPicture, TonesThatStartOnGivenDaysShowAsBrightRowsInThoseColumnsOnly) {
    // Six days at 32 Hz over 600 columns: a column is 864 s, a day 100 columns. A 5 Hz tone on
    // day 1 only, a 12 Hz tone on days 3 and 4.
    Recordings recordings({{kFirstDay,
                            32,
                            days(6, 32),
                            100,
                            {{5, 8000, kFirstDay + kDay, kFirstDay + 2 * kDay},
                             {12, 8000, kFirstDay + 3 * kDay, kFirstDay + 5 * kDay}}}});
    const auto runs = recordings.runs();
    for (const bool logarithmic : {false, true}) {
        SCOPED_TRACE(logarithmic ? "logarithmic" : "linear");
        hs::LtsaPictureSettings settings;
        settings.averages.average = 600;
        settings.look.width = 600;
        settings.look.height = 160;
        settings.logFrequency = logarithmic;
        settings.name = "dep7";
        fixtures::TempDir dir;
        const Rendered r = render(settings, runs, nullptr, dir.file("ltsa.png"));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.summary.averages, 6u * 144);
        EXPECT_EQ(r.summary.axes.frequency.low, logarithmic ? 1 : 0);
        EXPECT_EQ(r.summary.axes.frequency.high, 16);
        Picture picture(dir.file("ltsa.png"), r.summary.layout);
        ASSERT_TRUE(picture.ok());
        const int five = rowOf(5, r.summary.axes), twelve = rowOf(12, r.summary.axes);
        for (int x = 0; x < settings.look.width; ++x) {
            const int day = x / 100;
            const double atFive = fixtures::levelOf(picture.plot(x, five), hs::kViridis);
            const double atTwelve = fixtures::levelOf(picture.plot(x, twelve), hs::kViridis);
            if (day == 1)
                EXPECT_GT(atFive, 0.9) << x;
            else
                EXPECT_LT(atFive, 0.2) << x;
            if (day == 3 || day == 4)
                EXPECT_GT(atTwelve, 0.9) << x;
            else
                EXPECT_LT(atTwelve, 0.2) << x;
        }
    }
}

TEST(LtsaPicture, GapsAndTimeOutsideTheRecordingsAreDrawnInTheGapColourAndNothingElseIs) {
    // The gap colour is no colour of the maps.
    for (const hs::Colormap* map : {&hs::kViridis, &hs::kMagma})
        for (const hs::Rgb& c : *map)
            EXPECT_GT(
                std::hypot(c.r - hs::kGapColour.r, c.g - hs::kGapColour.g, c.b - hs::kGapColour.b),
                0.15);
    // Two days, a day's gap, two days; the span half a day wider either side: 100 columns a day.
    Recordings recordings({{kFirstDay, 32, days(2, 32), 300, {{3, 500, 0, 2e9}}},
                           {kFirstDay + 3 * kDay, 32, days(2, 32), 300, {{3, 500, 0, 2e9}}}});
    hs::LtsaPictureSettings settings;
    settings.averages.average = 600;
    settings.look.width = 600;
    settings.look.height = 80;
    settings.from = kFirstDay - kDay / 2;
    settings.to = kFirstDay + 5.5 * kDay;
    settings.look.colormap = "magma";
    fixtures::TempDir dir;
    const Rendered r = render(settings, recordings.runs(), nullptr, dir.file("gap.png"));
    ASSERT_TRUE(r.ok) << r.error;
    Picture picture(dir.file("gap.png"), r.summary.layout);
    ASSERT_TRUE(picture.ok());
    for (int x = 0; x < settings.look.width; ++x) {
        SCOPED_TRACE(x);
        const bool recorded = (x >= 50 && x < 250) || (x >= 350 && x < 550);
        int gapPixels = 0;
        for (int row = 0; row < settings.look.height; ++row)
            gapPixels += picture.plot(x, row) == kLtsaGapPixel ? 1 : 0;
        EXPECT_EQ(gapPixels, recorded ? 0 : settings.look.height);
        // The effort strip: dark where recorded, white where not.
        EXPECT_EQ(picture.strip(x), recorded ? 0x262626u : 0xffffffu);
    }
}

TEST(LtsaPicture, CachedAndFreshPicturesAreByteIdenticalAndRedrawingReadsNoSamples) {
    // Averages of 700 s: the last average of each day file reads into the next file.
    Recordings recordings({{kFirstDay, 32, days(3, 32), 200, {{4, 3000, kFirstDay + kDay, 2e9}}}});
    const auto runs = recordings.runs();
    hs::LtsaPictureSettings whole;
    whole.averages.average = 700;
    whole.look.width = 300;
    whole.look.height = 64;
    hs::LtsaPictureSettings window = whole;
    window.from = kFirstDay + 1.5 * kDay;
    window.to = kFirstDay + 2.25 * kDay;
    window.logFrequency = true;
    // Columns of 4050 s over averages of 60 s: drawn from blocks of 8 averages.
    hs::LtsaPictureSettings coarse = whole;
    coarse.averages.average = 60;
    coarse.look.width = 64;
    struct Case {
        const char* name;
        const hs::LtsaPictureSettings& settings;
        int level;
        std::size_t computed; // by the first drawing with the store
        std::size_t members;  // that reach into the span
    };
    const Case cases[] = {
        {"whole", whole, 0, 3, 3},
        {"a window of it", window, 0, 0, 2}, // its members are current
        {"coarse", coarse, 1, 3, 3},
    };
    fixtures::TempDir dir;
    fixtures::StoreDir storeDir;
    hs::LtsaStore& store = storeDir.store();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recordings.resetCount();
        const Rendered fresh = render(c.settings, runs, nullptr, dir.file("fresh.png"));
        ASSERT_TRUE(fresh.ok) << fresh.error;
        EXPECT_GT(recordings.framesRead(), 0u);
        EXPECT_EQ(fresh.summary.level, c.level);
        // The first drawing with the store computes whatever it lacks, on several threads.
        const Rendered first = render(c.settings, runs, &store, dir.file("first.png"), 4);
        ASSERT_TRUE(first.ok) << first.error;
        EXPECT_EQ(first.png, fresh.png);
        EXPECT_EQ(first.summary.computed, c.computed);
        recordings.resetCount();
        const Rendered again = render(c.settings, runs, &store, dir.file("again.png"));
        ASSERT_TRUE(again.ok) << again.error;
        EXPECT_EQ(again.png, fresh.png);
        EXPECT_EQ(recordings.framesRead(), 0u);
        EXPECT_EQ(again.summary.computed, 0u);
        EXPECT_EQ(again.summary.current, c.members);
    }
}

TEST(LtsaPicture, AChangedMemberIsComputedAgainWithTheMemberWhoseLastAverageReadsIntoIt) {
    Recordings recordings({{kFirstDay, 32, days(4, 32), 200, {}}});
    hs::LtsaPictureSettings settings;
    settings.averages.average = 700;
    settings.look.width = 400;
    settings.look.height = 64;
    fixtures::TempDir dir;
    fixtures::StoreDir storeDir;
    hs::LtsaStore& store = storeDir.store();
    const Rendered before = render(settings, recordings.runs(), &store, dir.file("before.png"));
    ASSERT_TRUE(before.ok) << before.error;
    EXPECT_EQ(before.summary.computed, 4u);

    // The third day file rewritten with a tone in it.
    recordings.change(0, 2, {6, 6000, kFirstDay + 2 * kDay, kFirstDay + 3 * kDay});
    const auto runs = recordings.runs();
    recordings.resetCount();
    const Rendered after = render(settings, runs, &store, dir.file("after.png"));
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.summary.computed, 2u);
    EXPECT_EQ(after.summary.current, 2u);
    // Averages of 22400 frames; the files hold 2764800 each. Read again: from the second file's
    // first average (the 124th, at frame 2777600) to the end of the third file's last one (the
    // 370th, which reads on into the fourth file up to frame 8310400).
    EXPECT_EQ(recordings.framesRead(), 8310400u - 2777600u);
    EXPECT_NE(after.png, before.png);
    const Rendered fresh = render(settings, runs, nullptr, dir.file("fresh.png"));
    ASSERT_TRUE(fresh.ok) << fresh.error;
    EXPECT_EQ(after.png, fresh.png);
}

TEST(LtsaPicture, AnEntryBrokenOffHalfWayIsComputedAgain) {
    // Averages of one second, columns of 21 s: a day's entry takes several pieces of the
    // averages, which the picture draws.
    Recordings recordings({{kFirstDay, 32, days(1, 32), 200, {{9, 2000, 0, 2e9}}}});
    const auto runs = recordings.runs();
    hs::LtsaPictureSettings settings;
    settings.averages.average = 1;
    settings.look.width = 4096;
    settings.look.height = 64;
    fixtures::TempDir dir;
    fixtures::StoreDir storeDir;
    hs::LtsaStore& store = storeDir.store();
    const Rendered first = render(settings, runs, &store, dir.file("first.png"));
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_EQ(first.summary.level, 0);
    // The fourth piece of the averages overwritten in the entry's file.
    const auto files = storeDir.contents();
    ASSERT_EQ(files.size(), 1u);
    const std::string path = storeDir.path() + "/" + files.begin()->first;
    fixtures::Bytes bytes = files.begin()->second;
    hs::EntryHeader header;
    std::string error;
    ASSERT_TRUE(hs::decodeEntryHeader(bytes, &header, &error)) << error;
    ASSERT_GT(header.pieces.size(), 4u + hs::kLtsaLevels);
    ASSERT_EQ(header.pieces[3].level, 0);
    std::fill_n(bytes.begin() + std::ptrdiff_t(header.pieces[3].offset), 20, 0);
    fixtures::writeFile(path, bytes);
    recordings.resetCount();
    const Rendered again = render(settings, runs, &store, dir.file("again.png"));
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.png, first.png);
    EXPECT_EQ(recordings.framesRead(), uint64_t(32 * kDay));
    // Mended: the next drawing reads nothing.
    recordings.resetCount();
    ASSERT_TRUE(render(settings, runs, &store, dir.file("third.png")).ok);
    EXPECT_EQ(recordings.framesRead(), 0u);
}

// A day at 32 Hz with a 5 Hz tone, and a small picture of it: a column of 600 s each.
std::vector<RunLayout> aDayOfTone() {
    return {{kFirstDay, 32, days(1, 32), 100, {{5, 8000, kFirstDay, 2e9}}}};
}

hs::LtsaPictureSettings smallPicture() {
    hs::LtsaPictureSettings settings;
    settings.averages.average = 600;
    settings.look.width = 144;
    settings.look.height = 64;
    return settings;
}

TEST(LtsaPicture, CalibratedLevelsMoveTheColourRangeAndKeepThePicture) {
    // The same tone drawn re full scale and with an end-to-end calibration of 150 dB: the
    // automatic colour range moves by 150 dB and every pixel keeps its colour.
    Recordings recordings(aDayOfTone());
    const auto runs = recordings.runs();
    const hs::LtsaPictureSettings relative = smallPicture();
    hs::LtsaPictureSettings calibrated = relative;
    hs::CalibrationSettings endToEnd;
    endToEnd.endToEndDb = 150;
    std::string error;
    const auto calibration = hs::Calibration::make(endToEnd, &error);
    ASSERT_TRUE(calibration) << error;
    calibrated.calibration = *calibration;
    fixtures::TempDir dir;
    const Rendered a = render(relative, runs, nullptr, dir.file("relative.png"));
    const Rendered b = render(calibrated, runs, nullptr, dir.file("calibrated.png"));
    ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
    EXPECT_NEAR(b.summary.range.minDb - a.summary.range.minDb, 150, 1e-3);
    EXPECT_NEAR(b.summary.range.maxDb - a.summary.range.maxDb, 150, 1e-3);
    const Picture pa(dir.file("relative.png"), a.summary.layout);
    const Picture pb(dir.file("calibrated.png"), b.summary.layout);
    ASSERT_TRUE(pa.ok() && pb.ok());
    for (int x = 0; x < relative.look.width; ++x)
        for (int row = 0; row < relative.look.height; ++row)
            EXPECT_NEAR(fixtures::levelOf(pa.plot(x, row), hs::kViridis),
                        fixtures::levelOf(pb.plot(x, row), hs::kViridis), 1.5 / 255)
                << x << " " << row;
}

TEST(LtsaPicture, PicturesTakeTheirFormatFromTheNameWithTheLevelsKeptSharp) {
    struct Case {
        const char* name;
        std::vector<std::string> contains;
    };
    // In vector formats the levels and the effort strip are images shown without smoothing; text
    // and axes are paths.
    const Case cases[] = {
        {"ltsa.png", {"\x89PNG"}},
        {"ltsa.SVG", {"<svg", "<image image-rendering=\"optimizeSpeed\"", "<path"}},
        {"ltsa.pdf", {"%PDF-", "/Interpolate false"}},
    };
    Recordings recordings(aDayOfTone());
    const hs::LtsaPictureSettings settings = smallPicture();
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered r = render(settings, recordings.runs(), nullptr, dir.file(c.name));
        ASSERT_TRUE(r.ok) << r.error;
        const std::string picture(r.png.begin(), r.png.end());
        for (const std::string& text : c.contains)
            EXPECT_NE(picture.find(text), std::string::npos) << text;
        EXPECT_EQ(picture.find("/Interpolate true"), std::string::npos);
    }
}

TEST(LtsaPicture, FailuresExplainThemselvesAndLeaveNoPicture) {
    struct Case {
        const char* name;
        void (*change)(hs::LtsaPictureSettings&, std::vector<hs::ChannelRun>&, std::string& path);
        const char* expected;
    };
    const Case cases[] = {
        {"no recordings",
         [](hs::LtsaPictureSettings&, std::vector<hs::ChannelRun>& runs, std::string&) {
             runs.clear();
         },
         "There are no recordings to draw."},
        {"span outside the recordings",
         [](hs::LtsaPictureSettings& s, std::vector<hs::ChannelRun>&, std::string&) {
             s.from = kFirstDay + 10 * kDay;
         },
         "is empty; the recordings run from 2003-02-14 00:00:00.00 UTC to 2003-02-14 02:46:40.00 "
         "UTC."},
        {"span backwards",
         [](hs::LtsaPictureSettings& s, std::vector<hs::ChannelRun>&, std::string&) {
             s.from = kFirstDay + 100;
             s.to = kFirstDay;
         },
         "The span's start 2003-02-14 00:01:40.00 UTC is not before its end"},
        {"frequencies backwards",
         [](hs::LtsaPictureSettings& s, std::vector<hs::ChannelRun>&, std::string&) {
             s.fmin = 20;
         },
         "The lowest frequency 20 Hz is not below the highest 16 Hz."},
        {"logarithmic from 0 Hz",
         [](hs::LtsaPictureSettings& s, std::vector<hs::ChannelRun>&, std::string&) {
             s.logFrequency = true;
             s.fmin = 0;
         },
         "A logarithmic frequency axis cannot reach down to 0 Hz"},
        {"resolution unfit for the rate",
         [](hs::LtsaPictureSettings& s, std::vector<hs::ChannelRun>&, std::string&) {
             s.averages.resolution = 3;
         },
         "The recordings from 2003-02-14 00:00:00.00 UTC: A resolution of 3 Hz at a rate of 32 Hz"},
        {"bad width",
         [](hs::LtsaPictureSettings& s, std::vector<hs::ChannelRun>&, std::string&) {
             s.look.width = 10;
         },
         "The width 10 is not from 64 to 8192 pixels."},
        {"read fails",
         [](hs::LtsaPictureSettings&, std::vector<hs::ChannelRun>& runs, std::string&) {
             runs[0].read = [](uint64_t, float*, std::size_t, std::string* error) {
                 *error = "0.0: Cannot read at frame 0: Input/output error";
                 return false;
             };
         },
         "0.0: Cannot read at frame 0: Input/output error"},
        {"output folder missing",
         [](hs::LtsaPictureSettings&, std::vector<hs::ChannelRun>&, std::string& path) {
             path += ".d/ltsa.png";
         },
         "Cannot create "},
        {"no picture format",
         [](hs::LtsaPictureSettings&, std::vector<hs::ChannelRun>&, std::string& path) {
             path += ".jpg";
         },
         "': write .png, .svg or .pdf"},
    };
    Recordings recordings({{kFirstDay, 32, {320'000}, 100, {}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        auto runs = recordings.runs();
        hs::LtsaPictureSettings settings;
        settings.averages.average = 60;
        std::string path = dir.file("ltsa.png");
        c.change(settings, runs, path);
        for (const bool cached : {false, true}) {
            fixtures::StoreDir storeDir;
            hs::LtsaStore& store = storeDir.store();
            std::string error;
            EXPECT_FALSE(
                hs::renderLtsa(settings, runs, cached ? &store : nullptr, 2, path, &error));
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
            EXPECT_FALSE(fixtures::exists(path));
        }
    }
}

} // namespace
