// The numeric options of the commands that draw a deployment's long-term spectral average (haru
// ltsa, python3 -m haru.distributed ltsa): what each takes and its default, so that every command
// line checks them alike.
#pragma once

#include "base/option_values.h"

#include <vector>

namespace haru {

// --average (seconds, above 0), --resolution (Hz, above 0; by default the rate's), --fmin (Hz, 0
// or more), --fmax (Hz, above 0), --channel, and the look's (pictureLookOptions()), in that order.
const std::vector<NumberOption>& ltsaNumberOptions();

} // namespace haru
