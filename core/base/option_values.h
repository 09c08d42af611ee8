// The values of the command lines' numeric options, read as the haru tool and the Python command
// line (python3 -m haru.distributed) both read them, and the texts that refuse the others; the
// option's name goes in front: "--jobs: '0' is not a whole number from 1 to 1024".
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace haru {

// More threads than this gain nothing on any machine the tool runs on.
inline constexpr unsigned kMaxJobs = 1024;
// The highest channel number an option takes: no sound file has more channels than a 16-bit
// field counts.
inline constexpr unsigned kMaxChannelOption = 65535;

// Digits only (no sign, no decimals), from min to max: nothing, or why not.
std::optional<std::string> wholeNumberProblem(const std::string& text, uint64_t min, uint64_t max);
// Digits only, any number of them, min or more: counts and frame numbers, whose real bound is
// the file's.
std::optional<std::string> wholeNumberOrMoreProblem(const std::string& text, uint64_t min);
// A decimal number from min to max (above min when the bound is open); infinite bounds for any
// finite number.
std::optional<std::string> decimalNumberProblem(const std::string& text, double min, double max,
                                                bool aboveMin = false);

// A text of digits as a number, the largest uint64_t for any larger one.
uint64_t saturatingWhole(const std::string& digits);
// A decimal number in C's plain form (no blanks, no sign '+', no hexadecimal), or nothing.
std::optional<double> decimalValue(const std::string& text);

// What a numeric option takes: digits only (whole) or a decimal number, from min to max (above
// min when the bound is open; infinite bounds for any). A whole rule's bounds are whole numbers.
struct NumberRule {
    bool whole = false;
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    bool aboveMin = false;

    // Nothing when the text is such a number, else why not, as the functions above say it.
    std::optional<std::string> problem(const std::string& text) const;
    // The number of a text that has no problem, or nothing.
    std::optional<double> value(const std::string& text) const;
};

// A numeric option of the command lines: its name, what it takes and the value it has when not
// given (nothing: none, or one that the recordings decide).
struct NumberOption {
    const char* name; // "--jobs"
    NumberRule rule;
    std::optional<double> defaultValue{};
};

// The options of that name among `options`; a name not among them is a fault of the program.
const NumberOption& numberOption(const std::vector<NumberOption>& options, std::string_view name);

// -j/--jobs, the threads (or a cluster's workers) of a command: from 1 to kMaxJobs; by default
// the number of cores.
inline const NumberOption kJobsOption{"--jobs", {true, 1, kMaxJobs}};
// --channel of the commands that read one channel: from 1 to kMaxChannelOption, the first by
// default.
inline const NumberOption kChannelOption{"--channel", {true, 1, kMaxChannelOption}, 1};

} // namespace haru
