// The calibration options: their ranges, what excludes what and what needs what are the
// library's (analysis/calibration_options.h), which the Python command line shares.
#include "calibration_options.h"

#include "analysis/calibration_options.h"
#include "metadata_option.h"
#include "number_options.h"
#include "option_pairs.h"
#include "report.h"

namespace haru_tool {

namespace {

// Gives a command its five calibration options and later turns what was typed into a
// haru::Calibration. addCalibrationOptions binds the values and keeps the CLI11 option pointers in
// CalibrationOptions; after parsing, calibrationFrom asks those pointers whether an option was
// given. The struct must therefore stay in place from the first call to the second. Values typed
// are laid over those of the deployment's metadata file before they are checked together.
constexpr const char* kGroup = "Calibration (default: levels re full scale)";

// Finds the library's entry by name and throws when there is none, so an option added here but not
// to the library's list fails as soon as the command is built.
const haru::CalibrationOption& rule(const std::string& name) {
    for (const haru::CalibrationOption& option : haru::calibrationOptions())
        if (name == option.name) return option;
    throw std::logic_error("no calibration option " + name);
}

// The option's range check, for those that take a number.
CLI::Option* withRule(CLI::Option* option) {
    // get_name gives the long name with its dashes, such as "--gain", which is the form the
    // library's list must use.
    const haru::CalibrationOption& r = rule(option->get_name());
    if (r.number) option->check(numberCheck(*r.number));
    return option->group(kGroup);
}

} // namespace

void addCalibrationOptions(CLI::App* app, CalibrationOptions& o) {
    o.fullScale = withRule(app->add_option("--full-scale", o.fullScaleVolts,
                                           "Peak volts at digital full scale (default 1), with "
                                           "--sensitivity or --sensitivity-table")
                               ->type_name("V"));
    o.gain = withRule(app->add_option("--gain", o.gainDb,
                                      "Preamplifier gain in dB (default 0), with --sensitivity or "
                                      "--sensitivity-table")
                          ->type_name("G"));
    o.sensitivity =
        withRule(app->add_option("--sensitivity", o.sensitivityDb,
                                 "Hydrophone sensitivity in dB re 1 V/µPa, such as -170")
                     ->type_name("S"));
    o.table = withRule(app->add_option("--sensitivity-table", o.sensitivityTable,
                                       "CSV lines frequency_hz,sensitivity_db (a header line "
                                       "allowed), interpolated linearly and held constant beyond "
                                       "its ends")
                           ->type_name("FILE"));
    o.endToEnd = withRule(app->add_option("--end-to-end", o.endToEndDb,
                                          "The level in dB re 1 µPa that digital full scale stands "
                                          "for, instead of the hydrophone's figures")
                              ->type_name("E"));
    // Comes last, when all five options are on the command.
    declareOptionPairs(app, haru::calibrationOptionPairs());
}

std::optional<haru::Calibration> calibrationFrom(const CalibrationOptions& o,
                                                 const std::string& metadataPath,
                                                 haru::DeploymentMetadata* metadata,
                                                 const std::string& command, int* status) {
    // The metadata is read first because its calibration is the base for what follows; on failure
    // metadataFrom has been handed status to fill.
    std::optional<haru::DeploymentMetadata> read = metadataFrom(metadataPath, status);
    if (!read) return std::nullopt;
    *metadata = std::move(*read);
    haru::CalibrationSettings given;
    // The bound numbers hold defaults when nothing was typed, so the count decides. Without it,
    // the default gain would override a gain set in the metadata file.
    if (o.fullScale->count() > 0) given.fullScaleVolts = o.fullScaleVolts;
    if (o.gain->count() > 0) given.gainDb = o.gainDb;
    if (o.sensitivity->count() > 0) given.sensitivityDb = o.sensitivityDb;
    if (o.endToEnd->count() > 0) given.endToEndDb = o.endToEndDb;
    given.sensitivityTable = o.sensitivityTable;
    const haru::CalibrationSettings settings =
        haru::overlaidCalibration(metadata->calibration, given);
    // Core refuses a full scale or gain without a sensitivity too; here the option is named.
    std::vector<std::string> named;
    // Collects the typed options alone, while settings also holds the file's values; the check
    // gets both and its message goes out as a usage error.
    for (const CLI::Option* option : {o.fullScale, o.gain, o.sensitivity, o.table, o.endToEnd})
        if (option->count() > 0) named.push_back(option->get_name());
    if (const auto problem = haru::calibrationOptionsProblem(named, settings)) {
        *status = usageError(command, *problem);
        return std::nullopt;
    }
    std::string error;
    std::optional<haru::Calibration> calibration = haru::Calibration::make(settings, &error);
    // A failure here gives the file status, not the usage one, and the empty optional is what the
    // caller receives.
    if (!calibration) {
        report("", error);
        *status = kExitFileFailed;
    }
    return calibration;
}

} // namespace haru_tool
