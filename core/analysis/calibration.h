// Calibration: how re-centred counts x (-32768..32767) become sound pressure p in µPa, and the
// factor by which that turns a power spectral density re full scale (FS = x / 32768) into one in
// µPa²/Hz. Shared by every command that produces levels.
//
//   hydrophone:  p = x / 32768 · V / 10^((S + G) / 20)     (S may vary with frequency)
//   end-to-end:  p = x / 32768 · 10^(E / 20)
//   none:        levels stay relative, re 1 FS²/Hz
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace haru {

// Units of the outputs.
inline constexpr const char* kAbsolutePsdUnit = "dB re 1 µPa²/Hz";
inline constexpr const char* kRelativePsdUnit = "dB re 1 FS²/Hz";
inline constexpr const char* kAbsoluteLevelUnit = "dB re 1 µPa";
inline constexpr const char* kRelativeLevelUnit = "dB re 1 FS";
inline constexpr const char* kAbsoluteBandLevelUnit = "dB re 1 µPa²";
inline constexpr const char* kRelativeBandLevelUnit = "dB re 1 FS²";
inline constexpr const char* kSensitivityUnit = "dB re 1 V/µPa";

// Defaults of the hydrophone form.
inline constexpr double kDefaultFullScaleVolts = 1;
inline constexpr double kDefaultGainDb = 0;

// The ranges the command lines accept, in dB (gain), dB re 1 V/µPa (sensitivity) and dB re 1 µPa
// (end-to-end); full scale is any number of volts above 0.
inline constexpr double kMinGainDb = -100, kMaxGainDb = 100;
inline constexpr double kMinSensitivityDb = -300, kMaxSensitivityDb = 0;
inline constexpr double kMinEndToEndDb = 0, kMaxEndToEndDb = 300;

// One row of a sensitivity table.
struct SensitivityPoint {
    double frequency;     // Hz
    double sensitivityDb; // dB re 1 V/µPa
};

// What a person asked for; unset values take the defaults above.
struct CalibrationSettings {
    std::optional<double> fullScaleVolts; // peak volts at digital full scale
    std::optional<double> gainDb;         // preamplifier gain
    std::optional<double> sensitivityDb;  // hydrophone sensitivity, dB re 1 V/µPa
    std::optional<double> endToEndDb;     // dB re 1 µPa that digital full scale stands for
    std::string sensitivityTable;         // path of a CSV file frequency_hz,sensitivity_db
};

// The settings of a command line (`over`) in place of a metadata file's (`base`): a form that
// `over` gives (an end-to-end level, or a sensitivity or sensitivity table) replaces every form of
// `base`, and its full scale and gain replace base's one by one.
CalibrationSettings overlaidCalibration(const CalibrationSettings& base,
                                        const CalibrationSettings& over);

class Calibration {
  public:
    enum class Kind { relative, sensitivity, table, endToEnd };

    // Relative levels (no calibration).
    Calibration() = default;
    // Checks the settings (numbers finite, full scale positive, no two forms at once), reads the
    // sensitivity table if one is named, and gives the calibration. Null with a text naming the
    // setting (or the table's file and line) in *error.
    static std::optional<Calibration> make(const CalibrationSettings& settings, std::string* error);
    // The hydrophone form with a sensitivity table already read (points in increasing frequency).
    static Calibration fromTable(std::vector<SensitivityPoint> points, std::string tableName,
                                 double fullScaleVolts = kDefaultFullScaleVolts,
                                 double gainDb = kDefaultGainDb);

    Kind kind() const { return kind_; }
    bool absolute() const { return kind_ != Kind::relative; }
    const char* psdUnit() const { return absolute() ? kAbsolutePsdUnit : kRelativePsdUnit; }
    const char* levelUnit() const { return absolute() ? kAbsoluteLevelUnit : kRelativeLevelUnit; }
    // Of the power in a band (mean-square pressure), as band levels are given.
    const char* bandLevelUnit() const {
        return absolute() ? kAbsoluteBandLevelUnit : kRelativeBandLevelUnit;
    }

    // dB added to a level re full scale at this frequency (0 when relative).
    double gainDbAt(double frequency) const;
    // The same as a factor on power.
    double powerFactorAt(double frequency) const;
    // The hydrophone sensitivity applied at this frequency, dB re 1 V/µPa; for the end-to-end form
    // the sensitivity that gives the same levels with a full scale of 1 V and no gain. Nothing
    // when relative.
    std::optional<double> sensitivityDbAt(double frequency) const;

    double fullScaleVolts() const { return fullScaleVolts_; }
    double gainDb() const { return gainDb_; }
    double endToEndDb() const { return endToEndDb_; }
    const std::vector<SensitivityPoint>& table() const { return table_; }
    const std::string& tableName() const { return tableName_; }

    // For people, e.g. "full scale 1 V, gain 0 dB, sensitivity -170 dB re 1 V/µPa".
    std::string description() const;
    // A text that differs whenever the levels would: every number exactly, the table's rows.
    std::string identity() const;

  private:
    Kind kind_ = Kind::relative;
    double fullScaleVolts_ = kDefaultFullScaleVolts;
    double gainDb_ = kDefaultGainDb;
    double sensitivityDb_ = 0;
    double endToEndDb_ = 0;
    std::vector<SensitivityPoint> table_;
    std::string tableName_;
};

// Linear interpolation in frequency between the rows (in increasing frequency), held constant
// outside them. The table holds at least one row.
double interpolateSensitivity(const std::vector<SensitivityPoint>& table, double frequency);

// Reads a sensitivity table: CSV lines "frequency_hz,sensitivity_db", a header line allowed
// first, blank lines ignored, frequencies non-negative and strictly increasing. Null with
// "NAME: line N: what is wrong" in *error.
std::optional<std::vector<SensitivityPoint>>
parseSensitivityTable(std::string_view text, const std::string& name, std::string* error);
std::optional<std::vector<SensitivityPoint>> readSensitivityTable(const std::string& path,
                                                                  std::string* error);

} // namespace haru
