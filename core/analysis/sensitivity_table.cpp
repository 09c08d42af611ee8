// Sensitivity tables: two numbers a line, separated by a comma, every fault named by its line;
// interpolation between their rows.
#include "analysis/calibration.h"
#include "base/number_text.h"
#include "base/table_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace haru {

namespace {

// A hydrophone's calibration sheet has tens to thousands of rows; anything this large is not one.
constexpr std::streamoff kMaxTableBytes = 16 << 20;

// The whole field must be a number: "12 dB" stops short of the end and gives nothing, as do "inf"
// and "nan", which from_chars itself would read. from_chars takes no leading plus, so one is
// dropped first. It also ignores the locale, so the decimal mark is a point.
std::optional<double> parseNumber(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// At most this much of a faulty field is quoted back.
std::string quoted(std::string_view s) {
    constexpr std::size_t kQuoted = 40;
    std::string text(1, '\'');
    text.append(s.substr(0, kQuoted));
    // A field of 40 bytes is quoted whole; one of 41 shows its first 40 and the dots.
    text.append(s.size() > kQuoted ? "...'" : "'");
    return text;
}

} // namespace

// Linear in hertz between the two rows around the frequency; beyond either end that end's value
// holds. The table must have a row and strictly increasing frequencies, as parseSensitivityTable
// ensures. With rows 100,-170 and 200,-180, 150 Hz gives t = 0.5 and -175.
double interpolateSensitivity(const std::vector<SensitivityPoint>& table, double frequency) {
    if (frequency <= table.front().frequency) return table.front().sensitivityDb;
    if (frequency >= table.back().frequency) return table.back().sensitivityDb;
    // The returns before this leave a frequency strictly between the ends, so the row found is
    // neither the first nor past the last, and the row before it exists. A frequency equal to an
    // inner row makes that row lo, with t = 0.
    const auto above =
        std::upper_bound(table.begin(), table.end(), frequency,
                         [](double f, const SensitivityPoint& p) { return f < p.frequency; });
    const SensitivityPoint& hi = *above;
    const SensitivityPoint& lo = *(above - 1);
    const double t = (frequency - lo.frequency) / (hi.frequency - lo.frequency);
    return lo.sensitivityDb + t * (hi.sensitivityDb - lo.sensitivityDb);
}

std::optional<std::vector<SensitivityPoint>>
parseSensitivityTable(std::string_view text, const std::string& name, std::string* error) {
    // Left in place, the mark would join the first field, and a table without a header would fail
    // on its first row.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3); // a UTF-8 byte order mark
    std::vector<SensitivityPoint> points;
    bool seenContent = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = trimmedBlanks(text.substr(0, newline));
        // A last line without a newline uses up the rest of the text, which ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Counted before blank lines are skipped, so that the number in a message matches the line
        // in the file.
        ++lineNumber;
        if (line.empty()) continue;
        const auto fail = [&](const std::string& what) {
            *error = name + ": line " + std::to_string(lineNumber) + ": " + what;
            return std::nullopt;
        };
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos)
            return fail("expected two fields, frequency_hz,sensitivity_db.");
        const std::string_view frequencyText = trimmedBlanks(line.substr(0, comma));
        const std::string_view sensitivityText = trimmedBlanks(line.substr(comma + 1));
        const auto frequency = parseNumber(frequencyText);
        const auto sensitivity = parseNumber(sensitivityText);
        // Only the first line with content can be a header, and only when neither field is a
        // number: "abc,-170" there is a fault. The header too needs exactly one comma, since that
        // is checked earlier.
        const bool first = !seenContent;
        seenContent = true;
        if (!frequency && !sensitivity && first) continue; // the header
        if (!frequency) return fail("the frequency " + quoted(frequencyText) + " is not a number.");
        if (!sensitivity)
            return fail("the sensitivity " + quoted(sensitivityText) + " is not a number.");
        if (*frequency < 0)
            return fail("the frequency " + numberText(*frequency) + " is negative.");
        // Equal frequencies are refused as well, since interpolateSensitivity divides by the
        // difference between neighbouring rows.
        if (!points.empty() && !(*frequency > points.back().frequency))
            return fail("the frequency " + numberText(*frequency) +
                        " Hz is not above the one before (" + numberText(points.back().frequency) +
                        " Hz); list rows in increasing frequency.");
        points.push_back({*frequency, *sensitivity});
    }
    // Reached by an empty text or a lone header; a table that is returned thus has at least one
    // row.
    if (points.empty()) {
        *error = name + ": the table holds no rows of frequency_hz,sensitivity_db.";
        return std::nullopt;
    }
    return points;
}

std::optional<std::vector<SensitivityPoint>> readSensitivityTable(const std::string& path,
                                                                  std::string* error) {
    std::error_code ec;
    // With the error code this does not throw; a missing path counts as no directory and is
    // reported by the failed open below.
    if (std::filesystem::is_directory(path, ec)) {
        *error = path + ": Is a directory, not a sensitivity table.";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": Cannot open the sensitivity table: " + std::strerror(errno);
        return std::nullopt;
    }
    // The size is taken before reading, so that a huge file is refused without being loaded.
    // Without the seek back to the start, the copy below would find nothing.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > kMaxTableBytes) {
        *error = path + ": The sensitivity table is larger than " +
                 std::to_string(kMaxTableBytes >> 20) + " MiB; is it the right file?";
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) {
        *error = path + ": Cannot read the sensitivity table: " + std::strerror(errno);
        return std::nullopt;
    }
    return parseSensitivityTable(contents.str(), path, error);
}

} // namespace haru
