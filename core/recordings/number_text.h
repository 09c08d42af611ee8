// Numbers in texts for people: as short as "%g" writes them ("2000", "-170", "0.5").
#pragma once

#include <string>

namespace haru {

std::string numberText(double value);

} // namespace haru
