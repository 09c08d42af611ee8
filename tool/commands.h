// The tool's commands. Each lives in a file of its own and adds itself to the application with
// one of these functions, which main.cpp calls; a new command needs one more line there.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace haru_tool {

struct Command {
    CLI::App* app;            // the subcommand, with its options
    std::function<int()> run; // runs it once the modules are loaded; returns the exit status
};

Command addInfoCommand(CLI::App& parent);
Command addDumpCommand(CLI::App& parent);
Command addFormatsCommand(CLI::App& parent);
Command addConvertCommand(CLI::App& parent);
Command addSpectrogramCommand(CLI::App& parent);
Command addTimelineCommand(CLI::App& parent);
Command addExtractCommand(CLI::App& parent);
Command addLevelsCommand(CLI::App& parent);
Command addLtsaCommand(CLI::App& parent);
Command addServeCommand(CLI::App& parent);
Command addDetectCommand(CLI::App& parent);
Command addClipsCommand(CLI::App& parent);

} // namespace haru_tool
