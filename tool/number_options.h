// Checks for numeric options whose refusals name the accepted range. CLI11 puts the option's name
// in front: "--jobs: '0' is not a whole number from 1 to 1024".
#pragma once

#include "base/option_values.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace haru_tool {

using haru::kMaxJobs;
using haru::saturatingWhole;

// What the rule takes (base/option_values.h), the checks of the options whose rules the library
// holds.
CLI::Validator numberCheck(const haru::NumberRule& rule);
// The option checked by the rule of its name among `options` (a table of the library's, such as
// haru::ltsaNumberOptions()).
CLI::Option* ruledBy(CLI::Option* option, const std::vector<haru::NumberOption>& options);
// Digits only (no sign, no decimals), from min to max.
CLI::Validator wholeNumber(uint64_t min, uint64_t max);
// Digits only, any number of them: counts and frame numbers, whose real bound is the file's.
CLI::Validator wholeNumberOrMore(uint64_t min);
// A decimal number from min to max (above min when the bound is open).
CLI::Validator decimalNumber(double min, double max, bool aboveMin = false);
// Any finite decimal number.
CLI::Validator anyDecimalNumber();

} // namespace haru_tool
