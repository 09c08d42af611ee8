// Checks for numeric options whose refusals name the accepted range. CLI11 puts the option's name
// in front: "--jobs: '0' is not a whole number from 1 to 1024".
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace haru_tool {

// More threads than this gain nothing on any machine the tool runs on.
inline constexpr unsigned kMaxJobs = 1024;

// Digits only (no sign, no decimals), from min to max.
CLI::Validator wholeNumber(uint64_t min, uint64_t max);
// Digits only, any number of them: counts and frame numbers, whose real bound is the file's.
CLI::Validator wholeNumberOrMore(uint64_t min);
// A decimal number from min to max (above min when the bound is open).
CLI::Validator decimalNumber(double min, double max, bool aboveMin = false);
// Any finite decimal number.
CLI::Validator anyDecimalNumber();

// A text of digits as a number, the largest uint64_t for any larger one.
uint64_t saturatingWhole(const std::string& digits);

} // namespace haru_tool
