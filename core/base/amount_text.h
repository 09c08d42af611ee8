// Lengths of time and sample rates as people read them.
#pragma once

#include <string>

namespace haru {

// "6.50 s" under a minute, "01:02:03.45" under a day, "3 d 01:02:03.45" beyond; to the hundredth.
std::string formatDuration(double seconds);

// "1000 Hz", "11025.5 Hz": the shortest text that reads back as the same rate.
std::string formatRate(double rate);
// "1000 Hz, 2 channels"
std::string formatRateAndChannels(double rate, unsigned channels);

} // namespace haru
