// The detector's options as command lines give them (haru detect, python3 -m haru.distributed
// detect): what each number takes and its default, and the band's text.
#pragma once

#include "base/option_values.h"

#include <optional>
#include <string>
#include <vector>

namespace haru {

// --threshold, --min-duration, --max-duration, --min-separation, --noise-window (any number,
// which the settings' own checks then bound), --channel and --fft (samples, from 1 to 2^20; by
// default the power of two nearest 0.1 s), in that order.
const std::vector<NumberOption>& detectNumberOptions();

// Why --band's text is not a band "LO-HI" in Hz, with the option's name in front, or nothing.
std::optional<std::string> bandOptionProblem(const std::string& text);

} // namespace haru
