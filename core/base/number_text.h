// Numbers in texts for people: as short as "%g" writes them ("2000", "-170", "0.5").
#pragma once

#include <string>

namespace haru {

std::string numberText(double value);
// Every digit that tells the double apart from its neighbours ("%.17g"), for texts that identify
// settings.
std::string exactNumberText(double value);
// The shortest text that reads back as the same double ("2.5", "-170", "1e+20"), for texts that
// are read again, such as the numbers of a command line.
std::string shortestNumberText(double value);

} // namespace haru
