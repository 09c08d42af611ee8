// Calibration settings, their gains and units, and sensitivity tables read from CSV.
#include "analysis/calibration.h"

#include "support/fixtures.h"

#include <cmath>
#include <gtest/gtest.h>

namespace hl = haru;

namespace {

// Reports a refused setting as a test failure with its reason, then returns a default calibration
// so that the caller can carry on without touching an empty optional.
hl::Calibration make(const hl::CalibrationSettings& settings) {
    std::string error;
    auto calibration = hl::Calibration::make(settings, &error);
    EXPECT_TRUE(calibration) << error;
    return calibration ? *calibration : hl::Calibration{};
}

TEST(Calibration, GainOnLevelsReFullScale) {
    // The gain is the full scale in dB re 1 V, less the recorder gain, less the sensitivity. With
    // 20 dB of gain and -165 that is 0 - 20 + 165 = 145; a full scale of 2 V adds about 6.02 dB.
    const struct {
        const char* name;
        // The initialisers run in the order full scale in volts, gain, sensitivity, end-to-end
        // value, table path.
        hl::CalibrationSettings settings;
        double gainDb; // at any frequency
        // Empty means levels stay relative to full scale, which also decides the expected unit. An
        // end-to-end value of 172.5 reads back as a sensitivity of -172.5.
        std::optional<double> sensitivity;
    } cases[] = {
        {"none", {}, 0, std::nullopt},
        {"sensitivity alone", {{}, {}, -170.0, {}, ""}, 170, -170.0},
        {"full scale 2 V", {2.0, {}, -170.0, {}, ""}, 170 + 20 * std::log10(2.0), -170.0},
        {"gain 20 dB", {{}, 20.0, -165.0, {}, ""}, 145, -165.0},
        {"end-to-end", {{}, {}, {}, 172.5, ""}, 172.5, -172.5},
    };
    for (const auto& c : cases) {
        const hl::Calibration calibration = make(c.settings);
        // None of these settings has a table, so the result must be the same at each frequency, 0
        // Hz included.
        for (const double f : {0.0, 100.0, 20000.0}) {
            EXPECT_NEAR(calibration.gainDbAt(f), c.gainDb, 1e-12) << c.name;
            // The power factor is the same gain as a linear ratio, 170 dB being 1e17. Going back
            // through the logarithm loses a little precision, hence the wider tolerance.
            EXPECT_NEAR(10 * std::log10(calibration.powerFactorAt(f)), c.gainDb, 1e-9) << c.name;
            EXPECT_EQ(calibration.sensitivityDbAt(f), c.sensitivity) << c.name;
        }
        EXPECT_EQ(calibration.absolute(), c.sensitivity.has_value()) << c.name;
        EXPECT_STREQ(calibration.psdUnit(), c.sensitivity ? "dB re 1 µPa²/Hz" : "dB re 1 FS²/Hz")
            << c.name;
    }
}

TEST(Calibration, RefusesSettingsThatDoNotGoTogether) {
    // The rules are that full scale is positive, the numbers are finite, an end-to-end value
    // stands alone, sensitivity comes from one source, and full scale or gain needs a sensitivity
    // to act on.
    const struct {
        const char* name;
        hl::CalibrationSettings settings;
        const char* text;
    } cases[] = {
        {"zero full scale", {0.0, {}, -170.0, {}, ""}, "positive number of volts, not 0"},
        {"negative full scale", {-1.0, {}, -170.0, {}, ""}, "not -1"},
        {"infinite gain", {{}, INFINITY, -170.0, {}, ""}, "gain is not a number"},
        {"NaN sensitivity", {{}, {}, NAN, {}, ""}, "sensitivity is not a number"},
        {"end-to-end with a sensitivity", {{}, {}, -170.0, 170.0, ""}, "give it alone"},
        {"end-to-end with a gain", {{}, 3.0, {}, 170.0, ""}, "give it alone"},
        {"sensitivity and table", {{}, {}, -170.0, {}, "s.csv"}, "not both"},
        {"gain without sensitivity", {{}, 10.0, {}, {}, ""}, "needs a hydrophone sensitivity"},
        {"full scale without sensitivity", {2.0, {}, {}, {}, ""}, "needs a hydrophone"},
        {"missing table",
         {{}, {}, {}, {}, "/nonexistent/s.csv"},
         "/nonexistent/s.csv: Cannot open"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(hl::Calibration::make(c.settings, &error)) << c.name;
        // The expected text is a fragment, so the rest of the message may change without breaking
        // the test.
        EXPECT_NE(error.find(c.text), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Calibration, TableInterpolatesLinearlyAndHoldsItsEnds) {
    // Interpolation is linear in hertz, not in log frequency. 55 Hz is halfway from 10 to 100 and
    // gives -175, where a logarithmic axis would give about -172.6. Outside the table the nearest
    // end value holds.
    const std::vector<hl::SensitivityPoint> table = {{10, -180}, {100, -170}, {1000, -166}};
    const struct {
        double frequency, expected;
    } cases[] = {{0, -180},   {10, -180},   {55, -175},   {100, -170},
                 {550, -168}, {1000, -166}, {96000, -166}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(hl::interpolateSensitivity(table, c.frequency), c.expected) << c.frequency;
    // A single point has no neighbour to interpolate towards, so its value holds at other
    // frequencies too.
    EXPECT_DOUBLE_EQ(hl::interpolateSensitivity({{50, -171}}, 3), -171);

    const hl::Calibration calibration = hl::Calibration::fromTable(table, "s.csv", 2, 6);
    // The last two arguments are a full scale of 2 V and a gain of 6 dB, so the result is 6.02 - 6
    // + 175, about 175.02 dB.
    EXPECT_DOUBLE_EQ(calibration.gainDbAt(55), 20 * std::log10(2.0) - 6 + 175);
    EXPECT_EQ(calibration.sensitivityDbAt(550), -168);
}

TEST(Calibration, ReadsTablesFromFiles) {
    fixtures::TempDir dir;
    const std::string path = dir.file("sensitivity.csv");
    // Covers a header, CRLF line ends, a space after the comma and a blank line, leaving two rows
    // of data.
    const std::string text = "frequency_hz,sensitivity_db\r\n10, -180\r\n\r\n100,-170.5\r\n";
    fixtures::writeFile(path, fixtures::Bytes(text.begin(), text.end()));
    std::string error;
    const auto calibration = hl::Calibration::make({{}, {}, {}, {}, path}, &error);
    ASSERT_TRUE(calibration) << error;
    EXPECT_EQ(calibration->kind(), hl::Calibration::Kind::table);
    ASSERT_EQ(calibration->table().size(), 2u);
    EXPECT_EQ(calibration->table()[1].sensitivityDb, -170.5);
    EXPECT_NE(calibration->description().find(path), std::string::npos);

    // The identity changes with the table's contents, not only its name.
    const std::string changed = "10,-180\n100,-170.4\n";
    fixtures::writeFile(path, fixtures::Bytes(changed.begin(), changed.end()));
    const auto other = hl::Calibration::make({{}, {}, {}, {}, path}, &error);
    ASSERT_TRUE(other) << error;
    // The path is the same and the last sensitivity differs by 0.1 dB. An identity built from the
    // path alone would let results from the old table pass as current.
    EXPECT_NE(other->identity(), calibration->identity());

    // A directory exists and may even open for reading, so it gets a message of its own.
    EXPECT_FALSE(hl::readSensitivityTable(dir.path(), &error));
    EXPECT_EQ(error, dir.path() + ": Is a directory, not a sensitivity table.");
}

TEST(SensitivityTable, NamesTheLineAndWhatIsWrong) {
    const struct {
        const char* name;
        const char* text;
        const char* error; // empty: it parses
        // Compared just for tables that parse; the failing cases carry 0 as a filler.
        std::size_t rows;
    } cases[] = {
        {"plain", "10,-180\n20,-175\n", "", 2},
        {"header and blank lines", "\n f , s \n\n10,-180\n", "", 1},
        {"byte order mark, plus signs, no final newline", "\xEF\xBB\xBF+10,-180\n2e1,-1.75e2", "",
         2},
        {"empty", "", "t.csv: the table holds no rows", 0},
        {"header only", "frequency_hz,sensitivity_db\n", "t.csv: the table holds no rows", 0},
        {"one field", "10,-180\n20\n", "t.csv: line 2: expected two fields", 0},
        {"three fields", "10,-180,3\n", "t.csv: line 1: expected two fields", 0},
        {"bad frequency", "10,-180\nabc,-170\n",
         "t.csv: line 2: the frequency 'abc' is not a number", 0},
        {"bad sensitivity", "10,-180\n20,-17o\n", "t.csv: line 2: the sensitivity '-17o' is not",
         0},
        {"a header later", "10,-180\nf,s\n", "t.csv: line 2: the frequency 'f'", 0},
        {"infinite", "10,inf\n", "t.csv: line 1: the sensitivity 'inf' is not a number", 0},
        {"negative frequency", "-5,-180\n", "t.csv: line 1: the frequency -5 is negative", 0},
        {"not increasing", "10,-180\n\n10,-170\n",
         "t.csv: line 3: the frequency 10 Hz is not above", 0},
        {"decreasing", "20,-180\n10,-170\n", "increasing frequency", 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto table = hl::parseSensitivityTable(c.text, "t.csv", &error);
        if (*c.error == '\0') {
            ASSERT_TRUE(table) << c.name << ": " << error;
            EXPECT_EQ(table->size(), c.rows) << c.name;
        } else {
            EXPECT_FALSE(table) << c.name;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        }
    }
}

} // namespace
