// Channel lists as people type them: "1,3", "2-4", "1,3-5"; channels are numbered from 1.
#pragma once

#include "base/option_values.h"

#include <optional>
#include <string>
#include <vector>

namespace haru_tool {

// No sound file has more channels than a 16-bit field counts.
inline constexpr unsigned kMaxChannel = haru::kMaxChannelOption;

// The zero-based channels in the order given, or nothing when the text is not a channel list.
std::optional<std::vector<unsigned>> parseChannelList(const std::string& text);

} // namespace haru_tool
