// A command line as a POSIX shell takes it, as the files a command writes record it (the history
// of a netCDF file).
#pragma once

#include <string>
#include <vector>

namespace haru {

// "haru levels -o 'my out' deployment": the program, then the arguments, each quoted for a POSIX
// shell where it needs to be. The options named in `leaveOut` (each with a value: "-j 8", "-j8",
// "--jobs 8", "--jobs=8") are left out, for options that change nothing in what is written.
std::string commandText(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& leaveOut = {});

} // namespace haru
