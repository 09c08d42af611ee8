/*
 * Turns a filled-in LevelsCommand into the argument list of a levels command, without the
 * program's name. Options are appended in one fixed order, those at their default are skipped, and
 * the paths come last, so equal settings give equal lists.
 */
#include "levels/levels_command.h"

#include "analysis/calibration_options.h"
#include "base/number_text.h"
#include "recordings/time_text.h"

namespace haru {

std::vector<std::string> levelsCommandArguments(const LevelsCommand& c) {
    std::vector<std::string> arguments = {"levels"};
    const auto add = [&](std::initializer_list<std::string> more) {
        arguments.insert(arguments.end(), more);
    };
    const std::vector<std::string> calibration = calibrationArguments(c.calibration);
    arguments.insert(arguments.end(), calibration.begin(), calibration.end());
    if (!c.metadataFile.empty()) add({"--metadata", c.metadataFile});
    if (c.from) add({"--from", formatIsoUtcShortest(*c.from)});
    if (c.to) add({"--to", formatIsoUtcShortest(*c.to)});
    if (c.channel != 1) add({"--channel", std::to_string(c.channel)});
    if (c.directory != "." && !c.directory.empty()) add({"-o", c.directory});
    // A prefix equal to the one derived from the first path is dropped, so spelling out the
    // default records the same command as leaving it empty. The check for no paths guards front().
    if (!c.prefix.empty() && (c.paths.empty() || c.prefix != levelsPrefixFor(c.paths.front())))
        add({"--prefix", c.prefix});
    if (c.products.decidecades) add({"--decidecades"});
    for (const Broadband& band : c.products.broadband)
        add({"--broadband", shortestNumberText(band.lower) + "-" + shortestNumberText(band.upper)});
    if (c.percentiles) add({"--percentiles"});
    for (const auto& [name, period] : kPercentilePeriods)
        if (c.by == period) add({"--by", name});
    if (c.force) add({"-f"});
    if (c.recursive) add({"-r"});
    // Unset and set but empty differ here: the first adds nothing, the second turns the catalogue
    // off.
    if (c.catalog) {
        if (c.catalog->empty())
            add({"--no-catalog"});
        else
            add({"--catalog", *c.catalog});
    }
    arguments.insert(arguments.end(), c.paths.begin(), c.paths.end());
    return arguments;
}

} // namespace haru
