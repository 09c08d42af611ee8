// The values of the command lines' numeric options, read as the haru tool and the Python command
// line (python3 -m haru.distributed) both read them, and the texts that refuse the others; the
// option's name goes in front: "--jobs: '0' is not a whole number from 1 to 1024".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

} // namespace haru
