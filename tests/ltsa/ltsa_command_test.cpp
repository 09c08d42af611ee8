// haru ltsa run as a process over deployments of day-long files written through the built module:
// where tones and gaps show, the averages kept in the catalogue (a second drawing reads no
// samples and is the fresh picture to the byte; a changed file is computed again alone), the
// calibration options, files whose samples cannot be read, and refusals; and the library's units
// of work (one member's averages) and a catalogue that cannot keep them.
#include "deployment/scan.h"
#include "levels/signal_deployment.h"
#include "pictures/ltsa_picture.h"
#include "pictures/picture_file.h"
#include "store/ltsa_store.h"
#include "support/fixtures.h"
#include "support/ltsa_plot.h"
#include "tool/run_tool.h"
#include "views/deployment_ltsa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <numbers>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using levelstest::kT0;

constexpr int kRate = 32; // Hz: the picture's frequencies run from 0 to 16 Hz
constexpr double kDay = 86400;
// Plots of a hundred columns a day and 64 rows of a quarter of a hertz.
constexpr int kColumnsPerDay = 100, kRows = 64;
constexpr double kToneAmplitude = 8000, kNoise = 100; // counts
// Tone rows are bright and the noise dark on this scale (dB re 1 FS²/Hz).
constexpr double kMinDb = -70, kMaxDb = -10;

// A tone of a frequency on the days [fromDay, toDay) counted from kT0.
struct Tone {
    double frequency;
    int fromDay, toDay;
};

// Noise everywhere, and the tones on their days.
levelstest::Signal signalOf(std::vector<Tone> tones, uint64_t seed = 1) {
    const levelstest::Signal noise = levelstest::noise(kNoise, seed);
    return [noise, tones](int64_t index, unsigned channel) {
        double value = noise(index, channel);
        const double t = double(index) / kRate;
        for (const Tone& tone : tones)
            if (t >= tone.fromDay * kDay && t < tone.toDay * kDay)
                value += kToneAmplitude *
                         std::sin(2 * std::numbers::pi * tone.frequency * double(index) / kRate);
        return value;
    };
}

// One file a day, DEPLOY.00K for day K - 1, on the days given.
void writeDays(const std::string& directory, const std::vector<int>& days,
               const levelstest::Signal& signal) {
    std::vector<levelstest::Piece> pieces;
    for (const int day : days)
        pieces.push_back({"DEPLOY.00" + std::to_string(day + 1), day * kDay, kDay});
    levelstest::writePieces(directory, kRate, 1, pieces, signal);
}

class LtsaCommand : public ::testing::Test {
  protected:
    // haru ltsa with the catalogue (unless the arguments say --no-catalog) in the test's own
    // directory, on a plot of `days` days.
    tooltest::Run ltsa(int days, std::vector<std::string> args, tooltest::RunOptions options = {}) {
        options.environment.push_back("XDG_CACHE_HOME=" + cache.path());
        options.environment.push_back("HARU_CATALOG=");
        std::vector<std::string> all = {"ltsa",     "-q",
                                        "--width",  std::to_string(days * kColumnsPerDay),
                                        "--height", std::to_string(kRows)};
        if (std::find(args.begin(), args.end(), "--min-db") == args.end())
            all.insert(all.end(),
                       {"--min-db", std::to_string(kMinDb), "--max-db", std::to_string(kMaxDb)});
        all.insert(all.end(), args.begin(), args.end());
        return tooltest::haru(all, options);
    }
    static haru::LtsaLayout layout(int days) {
        return haru::ltsaLayout(days * kColumnsPerDay, kRows);
    }
    static int rowOf(double frequency) {
        return fixtures::ltsaRowOf(frequency, {0, kRate / 2.0, false}, kRows);
    }
    fixtures::TempDir data, cache, out;
};

// Days 0 and 1, no recording on day 2, days 3 and 4: a 5 Hz tone on day 1, a 12 Hz tone on days
// 3 and 4. Written once for the suite.
class LtsaDeployment : public LtsaCommand {
  protected:
    static void SetUpTestSuite() {
        dir = new fixtures::TempDir;
        writeDays(dir->path(), {0, 1, 3, 4}, signalOf({{5, 1, 2}, {12, 3, 5}}));
    }
    static void TearDownTestSuite() { delete dir; }
    static inline fixtures::TempDir* dir = nullptr;
};

TEST_F(LtsaDeployment, TonesOnGivenDaysAreBrightRowsInThoseColumnsOnly) {
    const auto r = ltsa(5, {dir->path(), "-o", out.file("ltsa.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const fixtures::LtsaPlot picture(out.file("ltsa.png"), layout(5));
    ASSERT_TRUE(picture.ok());
    for (int x = 0; x < 5 * kColumnsPerDay; ++x) {
        SCOPED_TRACE(x);
        const int day = x / kColumnsPerDay;
        if (day == 2) continue; // the gap
        const double five = fixtures::levelOf(picture.plot(x, rowOf(5)), haru::kViridis);
        const double twelve = fixtures::levelOf(picture.plot(x, rowOf(12)), haru::kViridis);
        const double between = fixtures::levelOf(picture.plot(x, rowOf(8.5)), haru::kViridis);
        EXPECT_EQ(five > 0.8, day == 1) << five;
        EXPECT_EQ(twelve > 0.8, day >= 3) << twelve;
        EXPECT_LT(five > 0.8 ? 0.0 : five, 0.3);
        EXPECT_LT(twelve > 0.8 ? 0.0 : twelve, 0.3);
        EXPECT_LT(between, 0.3);
    }
}

TEST_F(LtsaDeployment, ADayWithoutRecordingsIsInTheGapColourAndNothingElseIs) {
    // Half a day more either side: time outside the recordings is drawn as a gap as well.
    const auto r = ltsa(6, {"--from", "2003-02-13T12:00Z", "--to", "2003-02-19T12:00Z",
                            "--colormap", "magma", dir->path(), "-o", out.file("gap.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const fixtures::LtsaPlot picture(out.file("gap.png"), layout(6));
    ASSERT_TRUE(picture.ok());
    for (int x = 0; x < 6 * kColumnsPerDay; ++x) {
        SCOPED_TRACE(x);
        // Days 0-1 are columns 50-249, days 3-4 columns 350-549.
        const bool recorded = (x >= 50 && x < 250) || (x >= 350 && x < 550);
        int gapPixels = 0;
        for (int row = 0; row < kRows; ++row)
            gapPixels += picture.plot(x, row) == fixtures::kLtsaGapPixel ? 1 : 0;
        EXPECT_EQ(gapPixels, recorded ? 0 : kRows);
        EXPECT_EQ(picture.strip(x), recorded ? 0x262626u : 0xffffffu);
    }
    // The strip's key shows both shades.
    EXPECT_EQ(picture.stripKey(0), 0x262626u);
    EXPECT_EQ(picture.stripKey(1), 0xffffffu);
}

TEST_F(LtsaCommand, ASecondDrawingReadsNoSamplesAndIsTheFreshPictureToTheByte) {
    writeDays(data.path(), {0, 1, 2}, signalOf({{5, 1, 2}}));
    const std::string first = out.file("first.png"), second = out.file("second.png"),
                      fresh = out.file("fresh.png");
    const auto computed = ltsa(3, {"-v", data.path(), "-o", first});
    ASSERT_EQ(computed.status, 0) << computed.err;
    EXPECT_NE(computed.err.find("3 files: 3 computed from samples, 0 from the catalogue."),
              std::string::npos)
        << computed.err;
    const auto cached = ltsa(3, {"-v", data.path(), "-o", second});
    ASSERT_EQ(cached.status, 0) << cached.err;
    EXPECT_NE(cached.err.find("3 files: 3 known from the catalogue"), std::string::npos);
    EXPECT_NE(cached.err.find("3 files: 0 computed from samples, 3 from the catalogue."),
              std::string::npos)
        << cached.err;
    ASSERT_EQ(ltsa(3, {"--no-catalog", data.path(), "-o", fresh}).status, 0);
    EXPECT_EQ(fixtures::readFile(second), fixtures::readFile(first));
    EXPECT_EQ(fixtures::readFile(fresh), fixtures::readFile(first));

    // New samples written into the files in place, their sizes and modification times set back:
    // the change of the inodes tells the catalogue, and the averages are computed again.
    for (const char* name : {"DEPLOY.001", "DEPLOY.002", "DEPLOY.003"}) {
        const std::string path = data.file(name);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::vector<char> loud(1 << 20, 0x55);
        ASSERT_EQ(::pwrite(fd, loud.data(), loud.size(), 4096), ssize_t(loud.size()));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    const std::string third = out.file("third.png"), changed = out.file("changed.png");
    const auto rewritten = ltsa(3, {"-v", data.path(), "-o", third});
    ASSERT_EQ(rewritten.status, 0) << rewritten.err;
    EXPECT_NE(rewritten.err.find("3 files: 3 computed from samples, 0 from the catalogue."),
              std::string::npos)
        << rewritten.err;
    ASSERT_EQ(ltsa(3, {"--no-catalog", data.path(), "-o", changed}).status, 0);
    EXPECT_NE(fixtures::readFile(changed), fixtures::readFile(first));
    EXPECT_EQ(fixtures::readFile(third), fixtures::readFile(changed));

    // A window of the span, with the same settings, is drawn from the catalogue too.
    const std::vector<std::string> window = {"--from", "2003-02-14T18:00Z", "--to",
                                             "2003-02-15T06:00Z"};
    std::vector<std::string> args = window;
    args.insert(args.end(), {"-v", data.path(), "-o", out.file("window.png")});
    const auto zoomed = ltsa(1, args);
    ASSERT_EQ(zoomed.status, 0) << zoomed.err;
    EXPECT_NE(zoomed.err.find("2 files: 0 computed from samples, 2 from the catalogue."),
              std::string::npos)
        << zoomed.err;
}

TEST_F(LtsaCommand, AChangedFileIsComputedAgainAndNothingElse) {
    writeDays(data.path(), {0, 1, 2, 3}, signalOf({}));
    ASSERT_EQ(ltsa(4, {data.path(), "-o", out.file("before.png")}).status, 0);
    // Day 2 recorded again, now with a 5 Hz tone.
    const levelstest::Signal toned = signalOf({{5, 2, 3}});
    levelstest::writePieces(data.path(), kRate, 1, {{"DEPLOY.003", 2 * kDay, kDay}}, toned);
    const auto again = ltsa(4, {"-v", data.path(), "-o", out.file("after.png")});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("4 files: 1 computed from samples, 3 from the catalogue."),
              std::string::npos)
        << again.err;
    ASSERT_EQ(ltsa(4, {"--no-catalog", data.path(), "-o", out.file("fresh.png")}).status, 0);
    EXPECT_EQ(fixtures::readFile(out.file("after.png")), fixtures::readFile(out.file("fresh.png")));
    const fixtures::LtsaPlot picture(out.file("after.png"), layout(4));
    ASSERT_TRUE(picture.ok());
    for (const int day : {0, 1, 2, 3}) {
        const double level =
            fixtures::levelOf(picture.plot(day * kColumnsPerDay + 50, rowOf(5)), haru::kViridis);
        EXPECT_EQ(level > 0.8, day == 2) << day << ": " << level;
    }
}

TEST_F(LtsaCommand, CalibrationShiftsTheLevelsAndDrawsFromTheSameAverages) {
    writeDays(data.path(), {0, 1}, signalOf({{5, 1, 2}}));
    ASSERT_EQ(ltsa(2, {data.path(), "-o", out.file("relative.png")}).status, 0);
    const fixtures::LtsaPlot relative(out.file("relative.png"), layout(2));
    ASSERT_TRUE(relative.ok());
    struct Case {
        std::vector<std::string> options;
        double shiftDb; // what the calibration adds to levels re full scale
    };
    const Case cases[] = {
        {{"--end-to-end", "150"}, 150},
        {{"--sensitivity", "-170", "--gain", "10"}, 160},
        {{"--sensitivity", "-170", "--gain", "10", "--full-scale", "2"}, 160 + 20 * std::log10(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front() + " " + c.options[1]);
        // The colour scale moved by the shift gives the same colours.
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--min-db", std::to_string(kMinDb + c.shiftDb), "--max-db",
                                 std::to_string(kMaxDb + c.shiftDb), "-v", data.path(), "-o",
                                 out.file("calibrated.png"), "-f"});
        const auto r = ltsa(2, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("0 computed from samples, 2 from the catalogue"), std::string::npos)
            << r.err;
        const fixtures::LtsaPlot calibrated(out.file("calibrated.png"), layout(2));
        ASSERT_TRUE(calibrated.ok());
        int differing = 0;
        for (int x = 0; x < 2 * kColumnsPerDay; ++x)
            for (int row = 0; row < kRows; ++row)
                differing += calibrated.plot(x, row) != relative.plot(x, row) ? 1 : 0;
        // Levels on the edge of a colour may round either way.
        EXPECT_LT(differing, 2 * kColumnsPerDay * kRows / 100);
    }
}

TEST_F(LtsaCommand, FilesWhoseSamplesCannotBeReadAreReportedAndDrawnAsGaps) {
    writeDays(data.path(), {0, 1, 2}, signalOf({}));
    // Root reads whatever the modes say: the tool then runs as nobody.
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    tooltest::RunOptions options;
    ASSERT_EQ(::chmod(data.path().c_str(), 0755), 0);
    if (root) {
        if (const std::string why = tooltest::unreachableAs(kNobody); !why.empty())
            GTEST_SKIP() << why;
        options.user = kNobody;
        for (const std::string& path :
             {std::filesystem::path(data.path()).parent_path().string(), cache.path(), out.path()})
            ASSERT_EQ(
                ::chmod(path.c_str(), path == cache.path() || path == out.path() ? 0777 : 01777),
                0);
    }
    // The catalogue knew the headers; then the second day's file cannot be opened (which the
    // change of its inode tells the catalogue, so that its header is read again and fails).
    options.environment = {"XDG_CACHE_HOME=" + cache.path(), "HARU_CATALOG="};
    ASSERT_EQ(tooltest::haru({"timeline", data.path()}, options).status, 0);
    const std::string unreadable = data.file("DEPLOY.002");
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    const std::string picture = out.file("ltsa.png");
    for (const bool catalogue : {true, false}) {
        SCOPED_TRACE(catalogue ? "catalogue" : "no catalogue");
        std::vector<std::string> args = {data.path(), "-o", picture, "-f"};
        if (!catalogue) args.push_back("--no-catalog");
        const auto r = ltsa(3, args, options);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "haru: " + unreadable + ": Cannot open the file: Permission denied\n");
        const fixtures::LtsaPlot plot(picture, layout(3));
        ASSERT_TRUE(plot.ok());
        for (int x = 0; x < 3 * kColumnsPerDay; x += 10)
            EXPECT_EQ(plot.plot(x, kRows / 2) == fixtures::kLtsaGapPixel, x / kColumnsPerDay == 1)
                << x;
    }
}

TEST_F(LtsaCommand, RefusalsSayWhatToChange) {
    writeDays(data.path(), {0}, signalOf({}));
    const fixtures::Bytes taken = {'n', 'o', 't', ' ', 'o', 'u', 'r', 's'};
    fixtures::writeFile(out.file("taken.png"), taken);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string d = data.path();
    const Case cases[] = {
        {{"--resolution", "3", d, "-o", out.file("a.png")},
         1,
         "A resolution of 3 Hz at a rate of 32 Hz gives transforms of 10.6667 samples"},
        {{"--fmin", "10", "--fmax", "5", d, "-o", out.file("a.png")},
         2,
         "The lowest frequency 10 Hz is not below the highest 5 Hz."},
        {{"--log-frequency", "--fmin", "0", d, "-o", out.file("a.png")},
         2,
         "A logarithmic frequency axis cannot reach down to 0 Hz"},
        {{"--channel", "2", d, "-o", out.file("a.png")},
         1,
         "have 1 channel, and none has channel 2."},
        {{"--from", "2003-02-20T00:00Z", d, "-o", out.file("a.png")},
         1,
         "; the recordings run from 2003-02-14 00:00:00.00 UTC to 2003-02-15 00:00:00.00 UTC."},
        {{"--from", "yesterday", d, "-o", out.file("a.png")}, 2, "--from: "},
        {{"--to", "", d, "-o", out.file("a.png")}, 2, "--to: an empty text is not a time"},
        {{d, "-o", out.file("a.jpg")}, 2, "write .png, .svg or .pdf"},
        {{d, "-o", out.file("taken.png")}, 1, "taken.png"},
        {{"--average", "0", d, "-o", out.file("a.png")}, 2, "--average"},
        {{"--sensitivity", "-170", "--end-to-end", "150", d, "-o", out.file("a.png")},
         2,
         "excludes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = ltsa(1, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fixtures::exists(out.file("a.png")));
        EXPECT_FALSE(fixtures::exists(out.file("a.jpg")));
    }
    EXPECT_EQ(fixtures::readFile(out.file("taken.png")), taken);
}

// The library's calls behind the command, for work spread over processes.
class LtsaUnits : public LtsaCommand {
  protected:
    void SetUp() override { writeDays(data.path(), {0, 1, 3}, signalOf({{5, 1, 2}})); }
    haru::Deployment scan(const std::string& catalog) {
        haru::ScanSettings settings;
        settings.catalog = catalog;
        haru::NoProgress quiet;
        return haru::scanDeployment({data.path()}, settings, quiet);
    }
    // Draws the deployment as the command does; the reports go to `reports`.
    bool draw(const haru::Deployment& d, haru::Catalog* catalog, const std::string& path,
              haru::LtsaSummary* summary, std::string* error) {
        haru::LtsaPictureSettings settings;
        settings.look.width = 4 * kColumnsPerDay;
        settings.look.height = kRows;
        const auto picture = haru::PictureFile::prepare(path, "", true, error);
        haru::NoProgress quiet;
        return picture &&
               haru::drawDeploymentLtsa(
                   d, settings, catalog, 3, *picture,
                   [this](const std::string&, const std::string& text) { reports.push_back(text); },
                   quiet, error, summary);
    }
    std::unique_ptr<haru::Catalog> open(const std::string& path) {
        std::string error;
        auto catalog = haru::Catalog::open(path, {}, &error);
        EXPECT_NE(catalog, nullptr) << error;
        return catalog;
    }
    std::vector<std::string> reports;
};

// A member whose header was read but whose samples cannot be (gone since the deployment was read)
// is left out of the drawing, drawn as a gap and said once.
TEST_F(LtsaUnits, AMemberWhoseSamplesCannotBeReadIsDrawnAsAGap) {
    const haru::Deployment d = scan("");
    ASSERT_EQ(d.members().size(), 3u);
    std::filesystem::remove(d.members()[1].path);
    haru::LtsaSummary summary;
    std::string error;
    ASSERT_TRUE(draw(d, nullptr, out.file("gone.png"), &summary, &error)) << error;
    ASSERT_EQ(summary.failures.size(), 1u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("No such file or directory"), std::string::npos) << reports[0];
    const fixtures::LtsaPlot plot(out.file("gone.png"), layout(4));
    ASSERT_TRUE(plot.ok());
    EXPECT_EQ(plot.plot(kColumnsPerDay + kColumnsPerDay / 2, kRows / 2), fixtures::kLtsaGapPixel);
    EXPECT_NE(plot.plot(kColumnsPerDay / 2, kRows / 2), fixtures::kLtsaGapPixel);
}

TEST_F(LtsaUnits, EachMemberOnItsOwnFillsTheCatalogueAsADrawingWould) {
    const std::string path = cache.file("catalog.sqlite");
    const haru::Deployment d = scan(path);
    const auto catalog = open(path);
    haru::LtsaSettings settings;
    std::vector<size_t> members;
    std::string error;
    // A window from the middle of day 1 to the middle of day 3 needs days 1 and 3.
    ASSERT_TRUE(
        haru::ltsaMembersFor(d, settings, kT0 + 1.5 * kDay, kT0 + 3.5 * kDay, &members, &error))
        << error;
    EXPECT_EQ(members, (std::vector<size_t>{1, 2}));
    ASSERT_TRUE(haru::ltsaMembersFor(d, settings, kT0 - kDay, kT0 + 9 * kDay, &members, &error));
    ASSERT_EQ(members, (std::vector<size_t>{0, 1, 2}));
    // Last first, as tasks may finish; a second time finds each current. The units write the
    // store beside the catalogue, not the catalogue.
    const std::string store = haru::ltsaStoreBeside(path);
    for (int pass = 0; pass < 2; ++pass)
        for (auto m = members.rbegin(); m != members.rend(); ++m) {
            bool computed = false;
            ASSERT_TRUE(haru::updateLtsaMember(d, *m, settings, store, &error, &computed)) << error;
            EXPECT_EQ(computed, pass == 0);
        }
    haru::LtsaSummary summary;
    ASSERT_TRUE(draw(d, catalog.get(), out.file("units.png"), &summary, &error)) << error;
    EXPECT_EQ(summary.computed, 0u);
    EXPECT_EQ(summary.current, 3u);
    ASSERT_TRUE(draw(d, nullptr, out.file("fresh.png"), &summary, &error)) << error;
    EXPECT_EQ(fixtures::readFile(out.file("units.png")), fixtures::readFile(out.file("fresh.png")));
    EXPECT_TRUE(reports.empty());

    settings.channel = 2;
    EXPECT_FALSE(haru::updateLtsaMember(d, 0, settings, store, &error));
    EXPECT_EQ(error, data.file("DEPLOY.001") + ": It has 1 channel, not channel 2.");
    settings.channel = 1;
    settings.resolution = 3;
    EXPECT_FALSE(haru::ltsaMembersFor(d, settings, kT0, kT0 + kDay, &members, &error));
    EXPECT_NE(error.find("A resolution of 3 Hz at a rate of 32 Hz"), std::string::npos) << error;
}

TEST_F(LtsaUnits, AStoreThatCannotBeMadeLeavesTheAveragesToThePicture) {
    // A file where the store's directory would be.
    const std::string path = cache.file("catalog.sqlite");
    const haru::Deployment d = scan(path);
    const auto catalog = open(path);
    fixtures::writeFile(haru::ltsaStoreBeside(path), {'x'});
    haru::LtsaSummary summary;
    std::string error;
    ASSERT_TRUE(draw(d, catalog.get(), out.file("kept.png"), &summary, &error)) << error;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Cannot create the directory of the long-term averages"),
              std::string::npos)
        << reports[0];
    EXPECT_NE(reports[0].find("The averages are computed for this picture alone and not kept."),
              std::string::npos);
    ASSERT_TRUE(draw(d, nullptr, out.file("fresh.png"), &summary, &error)) << error;
    EXPECT_EQ(fixtures::readFile(out.file("kept.png")), fixtures::readFile(out.file("fresh.png")));
}

} // namespace
