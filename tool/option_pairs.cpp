/*
 * Looks up both options of each library pair by name and links them in CLI11, whose get_option
 * throws if one was never added.
 */
#include "option_pairs.h"

namespace haru_tool {

void declareOptionPairs(CLI::App* app, const std::vector<haru::OptionPair>& pairs) {
    for (const haru::OptionPair& pair : pairs) {
        CLI::Option* option = app->get_option(pair.option);
        CLI::Option* other = app->get_option(pair.other);
        if (pair.kind == haru::OptionPair::Kind::Excludes)
            option->excludes(other);
        else
            option->needs(other);
    }
}

} // namespace haru_tool
