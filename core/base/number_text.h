// Numbers in texts for people: as short as "%g" writes them ("2000", "-170", "0.5").
#pragma once

#include <string>

namespace haru {

std::string numberText(double value);
// Every digit that tells the double apart from its neighbours ("%.17g"), for texts that identify
// settings.
std::string exactNumberText(double value);

} // namespace haru
