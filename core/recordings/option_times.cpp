/*
 * Turns option texts into times through parsePreciseTime; windowTimes sends each given end through
 * optionTime, --from first, so when both are bad *error names --from.
 */
#include "recordings/option_times.h"

#include "recordings/time_text.h"

namespace haru {

std::optional<PreciseTime> optionTime(const std::string& option, const std::string& text,
                                      std::string* error) {
    const std::optional<PreciseTime> time = parsePreciseTime(text);
    if (!time) *error = option + ": " + timeTextError(text);
    return time;
}

std::optional<WindowTimes> windowTimes(const std::optional<std::string>& from,
                                       const std::optional<std::string>& to, bool ordered,
                                       std::string* error) {
    WindowTimes window;
    // An option not given skips the parse; the assignment in the condition stores the time and
    // tests it at once.
    if (from && !(window.from = optionTime("--from", *from, error))) return std::nullopt;
    if (to && !(window.to = optionTime("--to", *to, error))) return std::nullopt;
    // Equal times are refused too.
    if (ordered && window.from && window.to && !(*window.from < *window.to)) {
        *error = "--from " + *from + " is not before --to " + *to;
        return std::nullopt;
    }
    return window;
}

} // namespace haru
