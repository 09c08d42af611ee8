// The command line the tool was started with, as the files it writes record it (the history of a
// netCDF file).
#pragma once

#include <string>
#include <vector>

namespace haru_tool {

// Called once by main.
void rememberCommandLine(int argc, char** argv);

// "haru levels -o 'my out' deployment": the program as "haru", then the arguments, each quoted
// for a POSIX shell where it needs to be. The options named in `leaveOut` (each with a value:
// "-j 8", "-j8", "--jobs 8", "--jobs=8") are left out, for options that change nothing in what
// is written.
std::string commandLineText(const std::vector<std::string>& leaveOut = {});

} // namespace haru_tool
