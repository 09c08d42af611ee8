// The checks of a selection's fields.
#include "selections/selection.h"

#include "base/fail_with.h"
#include "base/number_text.h"
#include "recordings/time_text.h"

#include <cmath>

namespace haru {

// Tests the fields in a fixed order and stops at the first that fails, so *error names one problem
// even where there are several. The order matters: both times are known to be finite and in range
// before they are compared or put into a message as UTC.
bool validateSelection(const Selection& s, std::string* error) {
    for (const auto& [name, value] : {std::pair{"beginning", s.begin}, std::pair{"end", s.end}})
        if (!std::isfinite(value) || !withinTimeRange(value))
            return failWith(error, std::string("The selection's ") + name +
                                       " is not a time from 0000 to 9999 (seconds since 1970).");
    // Equal times are refused too: a selection must last longer than nothing.
    if (!(s.begin < s.end))
        return failWith(error, "The selection's beginning, " + formatUtc(s.begin) +
                                   ", is not before its end, " + formatUtc(s.end) + ".");
    for (const auto& [name, value] :
         {std::pair{"lowest", s.lowFreq}, std::pair{"highest", s.highFreq}})
        if (!(std::isfinite(value) && value >= 0))
            return failWith(error, std::string("The selection's ") + name + " frequency " +
                                       numberText(value) +
                                       " Hz is not a frequency of 0 Hz or more.");
    // Both are finite by now, so this fails only for equal or reversed frequencies.
    if (!(s.lowFreq < s.highFreq))
        return failWith(error, "The selection's lowest frequency " + numberText(s.lowFreq) +
                                   " Hz is not below its highest " + numberText(s.highFreq) +
                                   " Hz.");
    if (s.channel < 1 || s.channel > kMaxSelectionChannel)
        return failWith(error, "The selection's channel " + std::to_string(s.channel) +
                                   " is not from 1 to " + std::to_string(kMaxSelectionChannel) +
                                   ".");
    // Counts bytes, not characters: 2000 characters of three bytes in UTF-8 make 6000 and are
    // refused.
    if (s.annotation.size() > kMaxAnnotationBytes)
        return failWith(error, "The selection's label is " + std::to_string(s.annotation.size()) +
                                   " bytes long; at most " + std::to_string(kMaxAnnotationBytes) +
                                   " are kept.");
    return true;
}

} // namespace haru
