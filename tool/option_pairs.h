// The library's rules of options that exclude or need others (base/option_rules.h), declared to
// CLI11, which then refuses a command line that breaks one in the words the library gives.
#pragma once

#include "base/option_rules.h"

#include <CLI/CLI.hpp>
#include <vector>

namespace haru_tool {

// Declares the pairs between the command's options, which must all have been added.
void declareOptionPairs(CLI::App* app, const std::vector<haru::OptionPair>& pairs);

} // namespace haru_tool
