// Day files read back with the netCDF library itself: dimensions, variables, attributes, values;
// keys, replacing, statistics over several files.
#include "datasets/day_file.h"
#include "levels/levels_days.h"

#include "nc_reader.h"
#include "reference.h"
#include "support/fixtures.h"

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>

namespace hl = haru;
using levelstest::Reader;

namespace {

// A multiple of 86400, so minute m of the day starts at kDay + 60 * m and minute 720 is 12:00.
constexpr int64_t kDay = 1045180800; // 2003-02-14 00:00:00 UTC
constexpr int kRate = 20;            // few bands and samples: a whole day stays quick

// One day at kRate: recorded from 01:00 to 23:00 with a gap from 12:00:30 to 12:03:00.
std::vector<hl::LevelsRun> dayRuns() {
    // Lasts 11 hours and 30 seconds, or 792600 samples, so it ends halfway through minute 720.
    auto a = std::make_shared<reference::Recording>();
    a->startTime = kDay + 3600;
    a->rate = kRate;
    a->samples = reference::noise(std::size_t(kRate) * (11 * 3600 + 30), 3000, 21);
    // Starts at 12:03:00, exactly on minute 723, and is shortened by the same 180 seconds so that
    // it ends at 23:00.
    auto b = std::make_shared<reference::Recording>();
    b->startTime = kDay + 12 * 3600 + 180;
    b->rate = kRate;
    b->samples = reference::noise(std::size_t(kRate) * (11 * 3600 - 180), 3000, 22);
    return {reference::runOf(a), reference::runOf(b)};
}

// Without an argument the calibration is the default one and the levels stay relative to full
// scale. A failure is recorded here, and the empty result lets the calling test go on.
hl::MinuteLevels day(const hl::Calibration& calibration = {}) {
    std::string error;
    auto levels = hl::computeDay(dayRuns(), kDay, calibration, &error);
    EXPECT_TRUE(levels) << error;
    return levels ? std::move(*levels) : hl::MinuteLevels{};
}

// Leaves the metadata, the tagged position and the creation date unset, so tests can show that
// such attributes are left out. The history is plain text: it mentions a sensitivity even where a
// test writes relative levels.
hl::DayFileInfo info() {
    hl::DayFileInfo info;
    info.title = "Hybrid millidecade spectra of test, 2003-02-14";
    info.sources = {"/data/a.dat", "/data/b.dat"};
    info.history = "haru levels --sensitivity -170 /data";
    info.key = "key 1";
    info.channel = 2;
    return info;
}

// Directory order is unspecified, so the names are sorted before comparison. Hidden files are kept
// in the list, which lets the tests notice temporary files left behind by the writer.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DayFile, HoldsTheVariablesAndAttributes) {
    // No error string is needed because a sensitivity on its own is a valid setting.
    const auto calibration = hl::Calibration::make({{}, {}, -170.0, {}, ""}, nullptr);
    const hl::MinuteLevels levels = day(*calibration);
    // The day has a row for each of its 1440 minutes, recorded or not, so a minute's index gives
    // its time directly.
    ASSERT_EQ(levels.minutes(), 1440u);
    fixtures::TempDir dir;
    const std::string path = dir.file("test_20030214.nc");
    std::string error;
    ASSERT_TRUE(hl::writeDayFile(path, levels, *calibration, info(), false, &error)) << error;
    // Nothing but the finished file may remain in the directory after a successful write.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"test_20030214.nc"});

    const Reader nc(path);
    const std::size_t bands = levels.bands.size();
    EXPECT_EQ(nc.dim("time"), 1440u);
    EXPECT_EQ(nc.dim("frequency"), bands);
    // The reader gives type and dimensions as one string, so a change of either, or of the
    // dimension order, shows up here.
    EXPECT_EQ(nc.shape("time"), "double(time)");
    EXPECT_EQ(nc.shape("frequency"), "double(frequency)");
    EXPECT_EQ(nc.shape("frequency_lower"), "double(frequency)");
    EXPECT_EQ(nc.shape("frequency_upper"), "double(frequency)");
    EXPECT_EQ(nc.shape("psd"), "float(time, frequency)");
    EXPECT_EQ(nc.shape("effort"), "float(time)");
    EXPECT_EQ(nc.shape("sensitivity"), "float(frequency)");

    EXPECT_EQ(nc.text(nc.var("time"), "units"), "seconds since 1970-01-01T00:00:00Z");
    EXPECT_EQ(nc.text(nc.var("frequency"), "standard_name"), "sound_frequency");
    EXPECT_EQ(nc.text(nc.var("frequency"), "units"), "Hz");
    EXPECT_EQ(nc.text(nc.var("psd"), "units"), "dB re 1 µPa²/Hz");
    // NaN compares unequal to itself, so the fill value has to be tested with isnan.
    EXPECT_TRUE(std::isnan(nc.floatAttribute("psd", "_FillValue")));
    EXPECT_EQ(nc.text(nc.var("effort"), "units"), "s");
    EXPECT_EQ(nc.text(nc.var("sensitivity"), "units"), "dB re 1 V/µPa");

    EXPECT_EQ(nc.global("Conventions"), "CF-1.6, ACDD-1.3");
    EXPECT_EQ(nc.global("title"), "Hybrid millidecade spectra of test, 2003-02-14");
    EXPECT_EQ(nc.global("time_coverage_start"), "2003-02-14T00:00:00.00Z");
    // The end of coverage is exclusive: it is the first instant of the next day, not the start of
    // the last minute.
    EXPECT_EQ(nc.global("time_coverage_end"), "2003-02-15T00:00:00.00Z");
    EXPECT_EQ(nc.global("time_coverage_resolution"), "P60S");
    // The full scale and the gain were not given, so the file states the values in effect, 1 V and
    // 0 dB.
    EXPECT_EQ(nc.global("calibration"),
              "full scale 1 V, gain 0 dB, sensitivity -170 dB re 1 V/µPa");
    EXPECT_EQ(nc.number("full_scale_volts"), 1);
    EXPECT_EQ(nc.number("gain_db"), 0);
    EXPECT_EQ(nc.number("sample_rate"), kRate);
    EXPECT_EQ(nc.global("source_files"), "/data/a.dat\n/data/b.dat");
    EXPECT_EQ(nc.global("history"), "haru levels --sensitivity -170 /data");
    EXPECT_EQ(nc.global(hl::kKeyAttribute), "key 1");

    // Times and band edges are stored as doubles, so they must come back exactly, without a
    // tolerance.
    EXPECT_EQ(nc.values<double>("time", 1440), levels.time);
    EXPECT_EQ(nc.values<double>("frequency", bands), levels.bands.centre);
    EXPECT_EQ(nc.values<double>("frequency_lower", bands), levels.bands.lower);
    EXPECT_EQ(nc.values<double>("frequency_upper", bands), levels.bands.upper);
    EXPECT_EQ(nc.values<float>("effort", 1440), levels.effort);
    // The calibration is flat, so its one value is repeated for each band.
    EXPECT_EQ(nc.values<float>("sensitivity", bands), std::vector<float>(bands, -170));
    const std::vector<float> psd = nc.values<float>("psd", 1440 * bands);
    // Compared as raw bytes because unrecorded minutes hold NaN, which would make an ordinary
    // comparison fail even for identical data. The checks that follow include minute 720, which
    // has 30 seconds of sound and still carries levels.
    ASSERT_EQ(std::memcmp(psd.data(), levels.psd.data(), psd.size() * sizeof(float)), 0);
    // Before 01:00, in the minutes wholly inside the gap and after 23:00: NaN.
    for (const auto& [minute, recorded] :
         {std::pair{59, false}, std::pair{60, true}, std::pair{720, true}, std::pair{721, false},
          std::pair{723, true}, std::pair{1379, true}, std::pair{1380, false}})
        EXPECT_EQ(std::isnan(psd[std::size_t(minute) * bands + 3]), !recorded) << minute;
}

TEST(DayFile, FlagsBoundsAndWhatArchivesAskOf) {
    const hl::MinuteLevels levels = day();
    const std::size_t bands = levels.bands.size();
    std::string error;
    const auto metadata = hl::parseMetadata("title: Pier 7\nsummary: Harbour noise.\n"
                                            "id: pier7\ncreator_name: A. Person\n"
                                            "position: {latitude: -33.85, longitude: 151.25}\n"
                                            "depth: 12.5\n",
                                            "pier.yaml", "", &error);
    ASSERT_TRUE(metadata) << error;
    hl::DayFileInfo withMetadata = info();
    // This is a pointer to the parsed metadata, which must stay alive until the file has been
    // written.
    withMetadata.metadata = &*metadata;
    withMetadata.dateCreated = "2024-01-02T03:04:05.00Z";
    withMetadata.tagged = hl::GeoExtent{45, 46, -125, -124}; // the file's position wins
    hl::DayFileInfo tagged = info();
    // This file has a tagged extent and no metadata, which shows that the tags are used when
    // nothing overrides them.
    tagged.tagged = hl::GeoExtent{45, 46, -125, -124};
    fixtures::TempDir dir;
    ASSERT_TRUE(hl::writeDayFile(dir.file("m.nc"), levels, {}, withMetadata, false, &error))
        << error;
    ASSERT_TRUE(hl::writeDayFile(dir.file("t.nc"), levels, {}, tagged, false, &error)) << error;
    // The third file has neither metadata nor tags and serves as the baseline for attributes that
    // must be absent.
    ASSERT_TRUE(hl::writeDayFile(dir.file("n.nc"), levels, {}, info(), false, &error)) << error;

    const Reader m(dir.file("m.nc"));
    // Position 0 means the given summary comes first and the generated description is appended to
    // it.
    EXPECT_EQ(m.global("summary").find("Harbour noise. One-minute power spectral densities"), 0u);
    EXPECT_EQ(m.global("id"), "pier7");
    EXPECT_EQ(m.global("creator_name"), "A. Person");
    EXPECT_EQ(m.global("institution"), "(none)"); // not in the file: left out
    EXPECT_EQ(m.global("date_created"), "2024-01-02T03:04:05.00Z");
    EXPECT_EQ(m.global("standard_name_vocabulary"), "CF Standard Name Table v79");
    EXPECT_EQ(m.global("time_coverage_duration"), "P1D");
    for (const auto& [name, value] :
         {std::pair{"geospatial_lat_min", -33.85}, std::pair{"geospatial_lat_max", -33.85},
          std::pair{"geospatial_lon_min", 151.25}, std::pair{"geospatial_lon_max", 151.25},
          std::pair{"geospatial_vertical_min", 12.5}, std::pair{"geospatial_vertical_max", 12.5}})
        EXPECT_EQ(m.number(name), value) << name;
    // The single position and depth appear as equal minimum and maximum values, and the depth of
    // 12.5 counts downwards, so it stays positive.
    EXPECT_EQ(m.global("geospatial_vertical_positive"), "down");
    EXPECT_EQ(m.global("geospatial_lat_units"), "degrees_north");
    // The text of the metadata is kept in the file as well, beside the attributes derived from it.
    EXPECT_EQ(m.global(hl::kMetadataAttribute), metadata->content);

    const Reader t(dir.file("t.nc"));
    // The extent lists latitude minimum and maximum, then longitude minimum and maximum. Unlike a
    // single position, it gives different minimum and maximum values.
    EXPECT_EQ(t.number("geospatial_lat_min"), 45);
    EXPECT_EQ(t.number("geospatial_lat_max"), 46);
    EXPECT_EQ(t.number("geospatial_lon_min"), -125);
    EXPECT_EQ(t.number("geospatial_lon_max"), -124);
    // A tagged extent has no depth, so the vertical attributes are left out rather than written as
    // zero.
    EXPECT_FALSE(t.hasGlobal("geospatial_vertical_min"));
    // The writer does not fill in the current time by itself, which would make two otherwise equal
    // files differ.
    EXPECT_FALSE(t.hasGlobal("date_created"));
    const Reader n(dir.file("n.nc"));
    for (const char* name : {"geospatial_lat_min", "id", "platform", hl::kMetadataAttribute})
        EXPECT_FALSE(n.hasGlobal(name)) << name;

    // Bounds: the edges, as CF pairs them, along frequency only.
    EXPECT_EQ(n.text(n.var("frequency"), "bounds"), "frequency_bounds");
    EXPECT_EQ(n.shape("frequency_bounds"), "double(frequency, nv)");
    const std::vector<double> bounds = n.all<double>("frequency_bounds");
    ASSERT_EQ(bounds.size(), 2 * bands);
    // The pairs lie flat in memory, so band b has its lower edge at 2 * b and its upper edge at 2
    // * b + 1.
    for (std::size_t b = 0; b < bands; ++b) {
        EXPECT_EQ(bounds[2 * b], levels.bands.lower[b]) << b;
        EXPECT_EQ(bounds[2 * b + 1], levels.bands.upper[b]) << b;
    }
    EXPECT_EQ(n.text(n.var("psd"), "coordinates"),
              "frequency_bounds frequency_lower frequency_upper");

    // Flags: recorded from 01:00 with a gap from 12:00:30 to 12:03:00.
    EXPECT_EQ(n.shape("quality_flag"), "byte(time, frequency)");
    EXPECT_EQ(n.text(n.var("quality_flag"), "flag_meanings"),
              "good not_evaluated questionable bad");
    // The flag follows the recorded part of the minute: 1 for a full minute, 3 for minute 720 with
    // its 30 seconds, and 4 for minutes without sound, such as 721 and 722. The first and last
    // bands are both checked because a minute's flag applies across its bands.
    const std::vector<signed char> flags = n.all<signed char>("quality_flag");
    ASSERT_EQ(flags.size(), 1440 * bands);
    for (const auto& [minute, flag] : {std::pair{59, 4}, std::pair{60, 1}, std::pair{719, 1},
                                       std::pair{720, 3}, std::pair{721, 4}, std::pair{722, 4},
                                       std::pair{723, 1}, std::pair{1379, 1}, std::pair{1380, 4}})
        for (const std::size_t b : {std::size_t(0), bands - 1})
            EXPECT_EQ(flags[std::size_t(minute) * bands + b], flag) << minute << ", band " << b;
}

TEST(DayFile, RelativeAndEndToEndCalibrations) {
    fixtures::TempDir dir;
    std::string error;
    {
        // The block lets this half reuse the names below and frees its day of levels before the
        // next one is computed.
        const hl::MinuteLevels levels = day();
        ASSERT_TRUE(hl::writeDayFile(dir.file("relative.nc"), levels, {}, info(), false, &error))
            << error;
        const Reader nc(dir.file("relative.nc"));
        // A relative calibration has no sensitivity to state, so the variable is absent rather
        // than filled with NaN.
        EXPECT_FALSE(nc.has("sensitivity"));
        EXPECT_EQ(nc.text(nc.var("psd"), "units"), "dB re 1 FS²/Hz");
        EXPECT_EQ(nc.global("calibration"), "none (levels re digital full scale)");
    }
    const auto endToEnd = hl::Calibration::make({{}, {}, {}, 171.5, ""}, &error);
    const hl::MinuteLevels levels = day(*endToEnd);
    ASSERT_TRUE(hl::writeDayFile(dir.file("e2e.nc"), levels, *endToEnd, info(), false, &error))
        << error;
    const Reader nc(dir.file("e2e.nc"));
    // An end-to-end value of 171.5 is stored as a sensitivity of -171.5 in each band. The number
    // is exact in a float, so plain equality works.
    EXPECT_EQ(nc.values<float>("sensitivity", levels.bands.size()),
              std::vector<float>(levels.bands.size(), -171.5f));
    EXPECT_EQ(nc.number("end_to_end_db"), 171.5);
    EXPECT_EQ(nc.text(nc.var("psd"), "units"), "dB re 1 µPa²/Hz");
}

TEST(DayFile, KeysTellWhetherAFileIsCurrent) {
    const hl::Calibration relative;
    const auto calibrated = hl::Calibration::make({{}, {}, -170.0, {}, ""}, nullptr);
    // The key depends on the calibration, the channel and the text listing the sources. Equal
    // inputs must give equal keys, and the checks below vary one input at a time, down to a single
    // digit in the source list.
    const std::string key = hl::levelsKey(relative, 1, "a.dat 1000 17\nb.dat 2000 18\n");
    EXPECT_EQ(key, hl::levelsKey(relative, 1, "a.dat 1000 17\nb.dat 2000 18\n"));
    EXPECT_NE(key, hl::levelsKey(relative, 2, "a.dat 1000 17\nb.dat 2000 18\n"));
    EXPECT_NE(key, hl::levelsKey(*calibrated, 1, "a.dat 1000 17\nb.dat 2000 18\n"));
    EXPECT_NE(key, hl::levelsKey(relative, 1, "a.dat 1000 17\nb.dat 2000 19\n"));

    fixtures::TempDir dir;
    const std::string path = dir.file("day.nc");
    hl::DayFileInfo withKey = info();
    withKey.key = key;
    std::string error;
    ASSERT_TRUE(hl::writeDayFile(path, day(), relative, withKey, false, &error)) << error;
    // The stored key has to come back unchanged, since a file counts as current when its key
    // equals a newly computed one.
    EXPECT_EQ(hl::readDayFileKey(path, &error), key) << error;

    const std::string notNetcdf = dir.file("other.nc");
    // This file exists and can be read but is not netCDF, a different failure from the missing
    // file further down.
    fixtures::writeFile(notNetcdf, fixtures::Bytes(100, 'x'));
    EXPECT_FALSE(hl::readDayFileKey(notNetcdf, &error));
    EXPECT_NE(error.find(notNetcdf + ": Cannot open the level file"), std::string::npos) << error;
    EXPECT_FALSE(hl::readDayFileKey(dir.file("missing.nc"), &error));
}

TEST(DayFile, ReplacesOnlyWhenAskedAndLeavesNothingOnFailure) {
    fixtures::TempDir dir;
    const std::string path = dir.file("day.nc");
    const hl::MinuteLevels levels = day();
    std::string error;
    ASSERT_TRUE(hl::writeDayFile(path, levels, {}, info(), false, &error)) << error;
    // The exact bytes are kept so that the refused write can be shown to have left the file
    // untouched.
    const fixtures::Bytes first = fixtures::readFile(path);

    hl::DayFileInfo other = info();
    other.key = "key 2";
    // Without permission to replace, an existing file is an error even though the key differs.
    EXPECT_FALSE(hl::writeDayFile(path, levels, {}, other, false, &error));
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
    EXPECT_EQ(fixtures::readFile(path), first);
    ASSERT_TRUE(hl::writeDayFile(path, levels, {}, other, true, &error)) << error;
    EXPECT_EQ(hl::readDayFileKey(path, &error), "key 2");
    // Replacing must not leave a temporary or backup file beside the result.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"day.nc"});

    // The same levels and information give the same bytes, whenever they are written.
    ASSERT_TRUE(hl::writeDayFile(dir.file("again.nc"), levels, {}, other, false, &error)) << error;
    EXPECT_EQ(fixtures::readFile(dir.file("again.nc")), fixtures::readFile(path));

    // The parent directory does not exist, so the write fails, and the message has to start from
    // the path that was asked for.
    EXPECT_FALSE(hl::writeDayFile(dir.file("missing/day.nc"), levels, {}, info(), false, &error));
    EXPECT_NE(error.find(dir.file("missing/day.nc") + ": "), std::string::npos) << error;
    hl::MinuteLevels empty = levels;
    // With one value missing, the array no longer holds minutes times bands. The writer must
    // refuse it, and the listing below shows that no partial file stays behind.
    empty.psd.pop_back();
    EXPECT_FALSE(hl::writeDayFile(dir.file("broken.nc"), empty, {}, info(), false, &error));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"again.nc", "day.nc"}));
}

TEST(DayFile, StatisticsOverFilesMatchTheLevelsInMemory) {
    constexpr int kMinutes = 30;
    fixtures::TempDir dir;
    std::vector<hl::MinuteLevels> spans;
    std::vector<std::string> paths;
    std::string error;
    // Writes three adjoining spans of 30 minutes. The noise amplitude argument grows from 1000 to
    // 3000, so statistics that missed a file or counted one twice would not match.
    for (int s = 0; s < 3; ++s) {
        auto r = std::make_shared<reference::Recording>();
        r->startTime = double(kDay + s * kMinutes * 60);
        r->rate = 200;
        // At 200 samples a second this is 360000 samples, which fills the span, so no minute lacks
        // levels.
        r->samples = reference::noise(200 * 60 * kMinutes, 1000.0 * (s + 1), uint64_t(30 + s));
        auto levels = hl::computeMinutes(std::vector{reference::runOf(r)}, kDay + s * kMinutes * 60,
                                         kMinutes, {}, &error);
        ASSERT_TRUE(levels) << error;
        paths.push_back(dir.file("span" + std::to_string(s) + ".nc"));
        ASSERT_TRUE(hl::writeDayFile(paths.back(), *levels, {}, info(), false, &error)) << error;
        // The levels are moved because the file has been written and the loop does not use them
        // again.
        spans.push_back(std::move(*levels));
    }
    const auto fromFiles = hl::dayFileStatistics(paths, &error);
    ASSERT_TRUE(fromFiles) << error;
    EXPECT_EQ(fromFiles->bands.centre, spans[0].bands.centre);
    EXPECT_EQ(fromFiles->unit, "dB re 1 FS²/Hz");
    ASSERT_EQ(fromFiles->bandStatistics.size(), spans[0].bands.size());
    // Rebuilds the expected result from memory by gathering one band over the three spans, 90
    // values in time order, and passing them to the same statistics function.
    for (std::size_t b = 0; b < spans[0].bands.size(); ++b) {
        std::vector<float> column;
        for (const hl::MinuteLevels& span : spans)
            for (std::size_t m = 0; m < span.minutes(); ++m)
                column.push_back(span.level(m, b));
        const hl::BandStatistics expected = hl::bandStatistics(column);
        EXPECT_EQ(fromFiles->bandStatistics[b].count, 3u * kMinutes);
        // Percentiles and mean must match exactly: the files store the levels as floats, so
        // nothing is lost on the way.
        EXPECT_EQ(fromFiles->bandStatistics[b].percentile, expected.percentile) << b;
        EXPECT_EQ(fromFiles->bandStatistics[b].mean, expected.mean) << b;
    }

    // Files of another rate hold other bands.
    ASSERT_TRUE(hl::writeDayFile(dir.file("other.nc"), day(), {}, info(), false, &error)) << error;
    // This day was sampled at 20 Hz and the spans at 200 Hz. Its bands cannot be pooled with
    // theirs, so the whole request fails and the message names the file that does not fit.
    paths.push_back(dir.file("other.nc"));
    EXPECT_FALSE(hl::dayFileStatistics(paths, &error));
    EXPECT_NE(error.find(dir.file("other.nc") + ": The level file holds other bands"),
              std::string::npos)
        << error;
}

} // namespace
