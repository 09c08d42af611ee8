// The haru levels command line that the settings of a deployment's levels come to, as programs
// that take the settings rather than a command line (the Python package on a cluster) record it:
// every choice as the tool takes it, numbers that read back as themselves, defaults left out.
#include "analysis/calibration_options.h"
#include "levels/levels_command.h"
#include "support/fixtures.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace {

using Arguments = std::vector<std::string>;

// The settings that calibration options give, each number read by its option's rule, as the tool
// reads them.
haru::CalibrationSettings settingsOfArguments(const Arguments& arguments) {
    using Number = std::optional<double> haru::CalibrationSettings::*;
    const std::map<std::string, Number> fields = {
        {"--full-scale", &haru::CalibrationSettings::fullScaleVolts},
        {"--gain", &haru::CalibrationSettings::gainDb},
        {"--sensitivity", &haru::CalibrationSettings::sensitivityDb},
        {"--end-to-end", &haru::CalibrationSettings::endToEndDb}};
    haru::CalibrationSettings s;
    for (size_t i = 0; i + 1 < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        const std::string& text = arguments[i + 1];
        for (const haru::CalibrationOption& option : haru::calibrationOptions()) {
            if (name != option.name) continue;
            if (!option.number) {
                s.sensitivityTable = text;
            } else {
                EXPECT_FALSE(option.number->problem(text)) << name << " " << text;
                s.*fields.at(name) = option.number->value(text);
            }
        }
    }
    return s;
}

// The hydrophone's form (a sensitivity or a table), and the end-to-end form.
haru::CalibrationSettings hydrophone(std::optional<double> sensitivity,
                                     std::optional<double> volts = {},
                                     std::optional<double> gain = {}, std::string table = {}) {
    haru::CalibrationSettings s;
    s.sensitivityDb = sensitivity;
    s.fullScaleVolts = volts;
    s.gainDb = gain;
    s.sensitivityTable = std::move(table);
    return s;
}
haru::CalibrationSettings endToEnd(double level) {
    haru::CalibrationSettings s;
    s.endToEndDb = level;
    return s;
}

haru::Calibration calibrationOf(const haru::CalibrationSettings& settings) {
    std::string error;
    const std::optional<haru::Calibration> c = haru::Calibration::make(settings, &error);
    EXPECT_TRUE(c) << error;
    return c.value_or(haru::Calibration());
}

TEST(LevelsCommandLine, TheCalibrationsOptionsGiveItBackExactly) {
    fixtures::TempDir dir;
    const std::string table = dir.file("hydrophone.csv");
    std::ofstream(table) << "frequency_hz,sensitivity_db\n10,-175\n40,-168\n";
    struct Case {
        haru::CalibrationSettings settings;
        Arguments arguments;
    };
    const Case cases[] = {
        {{}, {}},
        {hydrophone(-170), {"--sensitivity", "-170"}},
        // The defaults of the hydrophone's form are left out, as a person leaves them out.
        {hydrophone(-180, 1, 0), {"--sensitivity", "-180"}},
        {hydrophone(-170.25, 2.5, 6),
         {"--full-scale", "2.5", "--gain", "6", "--sensitivity", "-170.25"}},
        // The shortest text that reads back as the double, never one rounded to fewer digits.
        {hydrophone(-0.1, 1.0 / 3),
         {"--full-scale", "0.3333333333333333", "--sensitivity", "-0.1"}},
        {hydrophone(-1e-5, {}, -100), {"--gain", "-100", "--sensitivity", "-1e-05"}},
        {endToEnd(166.1), {"--end-to-end", "166.1"}},
        {hydrophone({}, 3, {}, table), {"--full-scale", "3", "--sensitivity-table", table}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const haru::Calibration calibration = calibrationOf(c.settings);
        const Arguments arguments = haru::calibrationArguments(calibration);
        EXPECT_EQ(arguments, c.arguments);
        EXPECT_EQ(calibrationOf(settingsOfArguments(arguments)).identity(), calibration.identity());
    }
}

TEST(LevelsCommandLine, ListsEveryChoiceInTheToolsOrderAndLeavesDefaultsOut) {
    constexpr double kFourteenth = 1045180800; // 2003-02-14T00:00Z
    haru::LevelsCommand all;
    all.paths = {"data/site 7", "more"};
    all.calibration = calibrationOf(hydrophone(-170, {}, 6));
    all.metadataFile = "meta.yaml";
    // Times with the decimals they need: the tool reads every one.
    all.from = kFourteenth + 0.004;
    all.to = kFourteenth + 86400.78;
    all.channel = 2;
    all.directory = "out";
    all.prefix = "site";
    all.products.decidecades = true;
    all.products.broadband = {{10, 1000}, {0.1, 24000}};
    all.percentiles = true;
    all.by = haru::PercentilePeriod::hour;
    all.force = all.recursive = true;
    all.catalog = "c.sqlite";

    haru::LevelsCommand noCatalog;
    noCatalog.paths = {"dep"};
    noCatalog.catalog = "";
    haru::LevelsCommand defaults;
    defaults.paths = {"data/dep/"};
    defaults.prefix = "dep"; // the first path's own name
    defaults.directory = "";
    haru::LevelsCommand byDay = noCatalog;
    byDay.catalog.reset();
    byDay.percentiles = true;
    byDay.by = haru::PercentilePeriod::day;

    struct Case {
        const char* name;
        haru::LevelsCommand command;
        Arguments arguments;
    };
    const Case cases[] = {
        {"every choice",
         all,
         {"levels",
          "--gain",
          "6",
          "--sensitivity",
          "-170",
          "--metadata",
          "meta.yaml",
          "--from",
          "2003-02-14T00:00:00.004Z",
          "--to",
          "2003-02-15T00:00:00.78Z",
          "--channel",
          "2",
          "-o",
          "out",
          "--prefix",
          "site",
          "--decidecades",
          "--broadband",
          "10-1000",
          "--broadband",
          "0.1-24000",
          "--percentiles",
          "--by",
          "hour",
          "-f",
          "-r",
          "--catalog",
          "c.sqlite",
          "data/site 7",
          "more"}},
        {"no catalogue", noCatalog, {"levels", "--no-catalog", "dep"}},
        {"defaults", defaults, {"levels", "data/dep/"}},
        {"by day", byDay, {"levels", "--percentiles", "--by", "day", "dep"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(haru::levelsCommandArguments(c.command), c.arguments) << c.name;
}

} // namespace
