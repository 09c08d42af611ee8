// Times given as command-line options: one option's time, and the window between --from and --to,
// with the texts that refuse them ("--from: 'noon' is not a time; give ...").
#pragma once

#include "recordings/time_text.h"

#include <optional>
#include <string>

namespace haru {

// The time of the option's text (any form parseTime reads, every decimal kept, to the
// nanosecond), or nothing with "OPTION: why" in *error.
std::optional<PreciseTime> optionTime(const std::string& option, const std::string& text,
                                      std::string* error);

// The window --from and --to give; an end not given is left unset.
struct WindowTimes {
    std::optional<PreciseTime> from, to;
};

// Reads --from and --to (nothing: not given; an empty text is given, and is no time). With
// `ordered`, a --from that is not before --to is refused too ("--from T is not before --to U",
// as they were given). Nothing with the text in *error.
std::optional<WindowTimes> windowTimes(const std::optional<std::string>& from,
                                       const std::optional<std::string>& to, bool ordered,
                                       std::string* error);

} // namespace haru
