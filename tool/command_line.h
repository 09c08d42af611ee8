// The command line the tool was started with, as the files it writes record it (the history of a
// netCDF file).
#pragma once

#include <string>
#include <vector>

namespace haru_tool {

// Called once by main.
void rememberCommandLine(int argc, char** argv);

// The command line as haru::commandText gives it, the program as "haru" (recordings/
// command_text.h).
std::string commandLineText(const std::vector<std::string>& leaveOut = {});

} // namespace haru_tool
