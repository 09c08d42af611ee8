// A deployment's metadata file: every key read, JSON as YAML, faults named with their line, the
// sensitivity table found beside the file, and how the command line's calibration overlays it.
#include "views/metadata_file.h"

#include "support/fixtures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace hl = haru;

namespace {

// Runs metadata texts through parseMetadata, files in a temporary directory through
// readMetadataFile, and pairs of settings through overlaidCalibration. The full text below feeds
// the test of accepted keys, while short faulty texts feed a table of expected messages. The
// calibration that is read ends up in CalibrationSettings, the same type that the overlay tests
// combine and that Calibration::make accepts.
constexpr const char* kFull = R"(title: Monterey Bay hydrophone, deployment 7
summary: Ambient sound.
project: Soundscapes
institution: MBARI
creator_name: A. Person
creator_email: a.person@example.org
license: CC-BY-4.0
id: mb-dep7
naming_authority: org.example
platform: mooring
instrument: icListen HF
position: {latitude: 36.71, longitude: -122.19}
depth: 890
calibration:
  sensitivity: -176.5
  full_scale: 3.0
  gain: 6
)";

// The text is passed in directly, so no meta.yaml has to exist; the name matters only as the
// prefix of the error texts.
std::optional<hl::DeploymentMetadata> parse(const std::string& text, std::string* error,
                                            const std::string& directory = "/meta") {
    return hl::parseMetadata(text, "meta.yaml", directory, error);
}

TEST(MetadataFile, ReadsEveryKey) {
    std::string error;
    const auto m = parse(kFull, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->text("title"), "Monterey Bay hydrophone, deployment 7");
    EXPECT_EQ(m->text("creator_email"), "a.person@example.org");
    EXPECT_EQ(m->text("instrument"), "icListen HF");
    // Ties kFull to the list of text keys: a key added to kMetadataTextKeys without a line in
    // kFull fails here.
    EXPECT_EQ(m->texts.size(), hl::kMetadataTextKeys.size());
    EXPECT_EQ(m->position, (hl::GeoPosition{36.71, -122.19}));
    EXPECT_EQ(m->depth, 890);
    EXPECT_EQ(m->calibration.sensitivityDb, -176.5);
    EXPECT_EQ(m->calibration.fullScaleVolts, 3.0);
    EXPECT_EQ(m->calibration.gainDb, 6.0);
    // A calibration that gives end_to_end must give it alone, so kFull cannot hold that key; the
    // JSON below covers it.
    EXPECT_FALSE(m->calibration.endToEndDb);
    // The source text is kept unchanged, including its line breaks.
    EXPECT_EQ(m->content, kFull);
    // The sign turns into a letter, so longitude -122.19 reads 122.19° W. Parts that are not given
    // drop out of the heading, as the JSON case shows with its missing depth.
    EXPECT_EQ(hl::metadataHeading(*m),
              "Monterey Bay hydrophone, deployment 7, at 36.71° N, 122.19° W, 890 m deep");

    // The same as JSON; every key optional, an empty file none.
    const auto json = parse(R"({"title": "T", "position": {"latitude": -12.5, "longitude": 45},
                                "calibration": {"end_to_end": 170}})",
                            &error);
    ASSERT_TRUE(json) << error;
    EXPECT_EQ(json->text("title"), "T");
    // A key that is absent reads as an empty text and is no error.
    EXPECT_EQ(json->text("summary"), "");
    EXPECT_EQ(json->calibration.endToEndDb, 170.0);
    EXPECT_EQ(hl::metadataHeading(*json), "T, at 12.5° S, 45° E");
    const auto empty = parse("", &error);
    ASSERT_TRUE(empty) << error;
    EXPECT_TRUE(empty->texts.empty());
    EXPECT_FALSE(empty->position);
    EXPECT_FALSE(empty->empty()); // a file was given, though it says nothing
    EXPECT_EQ(hl::metadataHeading(*empty), "");
}

TEST(MetadataFile, FaultsAreNamedWithTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"title: a\nsite: b\n",
         "meta.yaml: line 2: Unknown key 'site' in the metadata; the keys are "
         "title, summary,"},
        {"position: {latitude: 1, longitude: 2, height: 3}\n",
         "Unknown key 'height' in 'position'"},
        {"calibration:\n  sensitivity: -170\n  sensitvity: -171\n",
         "line 3: Unknown key 'sensitvity' in 'calibration'; the keys are sensitivity, full_scale, "
         "gain, end_to_end, sensitivity_table."},
        {"position: {latitude: 91, longitude: 0}\n", "'latitude' is 91, outside -90 to 90."},
        {"position: {latitude: 10}\n", "'position' needs both latitude and longitude."},
        {"depth: deep\n", "line 1: 'depth' is not a number."},
        {"calibration: {sensitivity: 10}\n", "'sensitivity' is 10, outside -300 to 0."},
        {"calibration: {full_scale: 0}\n", "'full_scale' must be above 0 volts."},
        {"calibration: {end_to_end: 170, gain: 10}\n", "give it alone"},
        {"calibration: {sensitivity: -170, sensitivity_table: t.csv}\n", "not both"},
        {"title: [a, b]\n", "'title' is not a text."},
        {"- title\n", "the metadata is not a map of keys and values."},
        {"title: a\nposition: {latitude: 1\n", "meta.yaml: line 3: Not YAML"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
        // The file name has to lead even where the expected fragment leaves it out.
        EXPECT_TRUE(error.starts_with("meta.yaml: ")) << error;
    }
}

TEST(MetadataFile, ASensitivityTableIsFoundBesideTheFile) {
    fixtures::TempDir dir;
    // An ofstream does not create directories, so the folder has to exist before the two writes.
    std::filesystem::create_directories(dir.file("sheets"));
    // The stream is a temporary that closes at the end of the statement, so the contents are on
    // disk before anything reads them.
    std::ofstream(dir.file("sheets/table.csv")) << "frequency_hz,sensitivity_db\n10,-170\n";
    std::ofstream(dir.file("sheets/meta.yaml")) << "calibration: {sensitivity_table: table.csv}\n";
    std::string error;
    const auto m = hl::readMetadataFile(dir.file("sheets/meta.yaml"), &error);
    ASSERT_TRUE(m) << error;
    // The relative name is joined to the directory of the metadata file, not to the working
    // directory of the test.
    EXPECT_EQ(m->calibration.sensitivityTable, dir.file("sheets/table.csv"));
    // The table has a single row, and a calibration must still come out of it.
    EXPECT_TRUE(hl::Calibration::make(m->calibration, &error)) << error;
    const auto absolute = parse("calibration: {sensitivity_table: /t.csv}\n", &error);
    EXPECT_EQ(absolute->calibration.sensitivityTable, "/t.csv");

    EXPECT_FALSE(hl::readMetadataFile(dir.file("missing.yaml"), &error));
    EXPECT_EQ(error, dir.file("missing.yaml") +
                         ": Cannot read the metadata file: No such file or directory.");
    // A directory does exist, so it gets a message of its own instead of the one for a missing
    // file.
    EXPECT_FALSE(hl::readMetadataFile(dir.file("sheets"), &error));
    EXPECT_EQ(error, dir.file("sheets") + ": The metadata file is a directory.");
}

TEST(MetadataFile, TheCommandLinesCalibrationOverlaysTheFiles) {
    using S = hl::CalibrationSettings;
    // The fields stand in the order full scale, gain, sensitivity, end-to-end level, table; the
    // cases below rely on it.
    const S file = {3.0, 6.0, -176.5, {}, ""};
    const S nothing;
    struct Case {
        const char* name;
        S base, over, expected;
    };
    // A value counts as given when it is present, even if it is zero: a gain of 0 replaces the
    // file's 6. Sensitivity, table and end-to-end level exclude one another, so giving one clears
    // the others, while full scale and gain survive unless an end-to-end level comes in.
    const std::vector<Case> cases = {
        {"nothing given", file, nothing, file},
        {"a sensitivity replaces the file's, keeps its full scale and gain",
         file,
         {{}, {}, -170.0, {}, ""},
         {3.0, 6.0, -170.0, {}, ""}},
        {"a gain alone", file, {{}, 0.0, {}, {}, ""}, {3.0, 0.0, -176.5, {}, ""}},
        {"a table replaces the file's sensitivity",
         file,
         {{}, {}, {}, {}, "t.csv"},
         {3.0, 6.0, {}, {}, "t.csv"}},
        {"an end-to-end level replaces everything",
         file,
         {{}, {}, {}, 170.0, ""},
         {{}, {}, {}, 170.0, ""}},
        {"a sensitivity replaces the file's end-to-end level",
         {{}, {}, {}, 170.0, ""},
         {2.0, {}, -170.0, {}, ""},
         {2.0, {}, -170.0, {}, ""}},
    };
    for (const auto& c : cases) {
        // The first argument is the file's calibration and the second the command line's, which
        // wins.
        const S got = hl::overlaidCalibration(c.base, c.over);
        EXPECT_EQ(got.fullScaleVolts, c.expected.fullScaleVolts) << c.name;
        EXPECT_EQ(got.gainDb, c.expected.gainDb) << c.name;
        EXPECT_EQ(got.sensitivityDb, c.expected.sensitivityDb) << c.name;
        EXPECT_EQ(got.endToEndDb, c.expected.endToEndDb) << c.name;
        EXPECT_EQ(got.sensitivityTable, c.expected.sensitivityTable) << c.name;
    }
}

} // namespace
