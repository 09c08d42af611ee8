// The calibration options, their ranges and what goes with what.
#include "calibration_options.h"

#include "number_options.h"
#include "report.h"

#include <limits>

namespace haru_tool {

namespace {

constexpr const char* kGroup = "Calibration (default: levels re full scale)";

} // namespace

void addCalibrationOptions(CLI::App* app, CalibrationOptions& o) {
    o.fullScale =
        app->add_option("--full-scale", o.fullScaleVolts,
                        "Peak volts at digital full scale (default 1), with --sensitivity or "
                        "--sensitivity-table")
            ->type_name("V")
            ->check(decimalNumber(0, std::numeric_limits<double>::infinity(), true))
            ->group(kGroup);
    o.gain = app->add_option("--gain", o.gainDb,
                             "Preamplifier gain in dB (default 0), with --sensitivity or "
                             "--sensitivity-table")
                 ->type_name("G")
                 ->check(decimalNumber(haru::kMinGainDb, haru::kMaxGainDb))
                 ->group(kGroup);
    o.sensitivity = app->add_option("--sensitivity", o.sensitivityDb,
                                    "Hydrophone sensitivity in dB re 1 V/µPa, such as -170")
                        ->type_name("S")
                        ->check(decimalNumber(haru::kMinSensitivityDb, haru::kMaxSensitivityDb))
                        ->group(kGroup);
    o.table = app->add_option("--sensitivity-table", o.sensitivityTable,
                              "CSV lines frequency_hz,sensitivity_db (a header line allowed), "
                              "interpolated linearly and held constant beyond its ends")
                  ->type_name("FILE")
                  ->excludes(o.sensitivity)
                  ->group(kGroup);
    o.endToEnd = app->add_option("--end-to-end", o.endToEndDb,
                                 "The level in dB re 1 µPa that digital full scale stands for, "
                                 "instead of the hydrophone's figures")
                     ->type_name("E")
                     ->check(decimalNumber(haru::kMinEndToEndDb, haru::kMaxEndToEndDb))
                     ->excludes(o.fullScale)
                     ->excludes(o.gain)
                     ->excludes(o.sensitivity)
                     ->excludes(o.table)
                     ->group(kGroup);
}

std::optional<haru::Calibration> calibrationFrom(const CalibrationOptions& o,
                                                 const haru::CalibrationSettings& file,
                                                 const std::string& command, int* status) {
    haru::CalibrationSettings given;
    if (o.fullScale->count() > 0) given.fullScaleVolts = o.fullScaleVolts;
    if (o.gain->count() > 0) given.gainDb = o.gainDb;
    if (o.sensitivity->count() > 0) given.sensitivityDb = o.sensitivityDb;
    if (o.endToEnd->count() > 0) given.endToEndDb = o.endToEndDb;
    given.sensitivityTable = o.sensitivityTable;
    const haru::CalibrationSettings settings = haru::overlaidCalibration(file, given);
    // Core refuses a full scale or gain without a sensitivity too; here the option is named.
    const bool hydrophone = settings.sensitivityDb || !settings.sensitivityTable.empty();
    for (const CLI::Option* needs : {o.fullScale, o.gain})
        if (needs->count() > 0 && !hydrophone && !settings.endToEndDb) {
            *status = usageError(command,
                                 needs->get_name() + " needs --sensitivity or --sensitivity-table");
            return std::nullopt;
        }
    std::string error;
    std::optional<haru::Calibration> calibration = haru::Calibration::make(settings, &error);
    if (!calibration) {
        report("", error);
        *status = kExitFileFailed;
    }
    return calibration;
}

} // namespace haru_tool
