// Checking the look of a picture.
#include "pictures/picture_look.h"

#include "base/fail_with.h"
#include "base/number_text.h"
#include "pictures/colormap.h"

#include <cmath>
#include <utility>

namespace haru {

// Checks a look one setting at a time and stops at the first bad one, and supplies the matching
// command line options. Both take their size limits from the same constants, so an option's range
// and the check agree. The order of the checks matters for the dB ends: each is tested for being
// finite before the two are compared.
bool validateLook(const PictureLook& s, std::string* error) {
    if (s.width < kMinPlotSize || s.width > kMaxPlotWidth)
        return failWith(error, "The width " + std::to_string(s.width) + " is not from " +
                                   std::to_string(kMinPlotSize) + " to " +
                                   std::to_string(kMaxPlotWidth) + " pixels.");
    if (s.height < kMinPlotSize || s.height > kMaxPlotHeight)
        return failWith(error, "The height " + std::to_string(s.height) + " is not from " +
                                   std::to_string(kMinPlotSize) + " to " +
                                   std::to_string(kMaxPlotHeight) + " pixels.");
    for (const auto& [name, value] : {std::pair{"minimum", s.minDb}, std::pair{"maximum", s.maxDb}})
        if (value && !std::isfinite(*value))
            return failWith(error, std::string("The ") + name + " dB level is not a number.");
    // Applies only when both ends are given. Equal ends are refused too, since -60 to -60 would
    // leave the colours a span of zero to divide by.
    if (s.minDb && s.maxDb && !(*s.minDb < *s.maxDb))
        return failWith(error, "The minimum dB level " + numberText(*s.minDb) +
                                   " is not below the maximum " + numberText(*s.maxDb) + ".");
    // renderSpectrogram dereferences the result of findColormap without a test and relies on this
    // check.
    if (!findColormap(s.colormap))
        return failWith(error,
                        "Unknown colour map '" + s.colormap + "'; choose " + colormapNames() + ".");
    return true;
}

const std::vector<NumberOption>& pictureLookOptions() {
    // A default look supplies the default width and height, so changing them in PictureLook
    // changes the options as well.
    const PictureLook look;
    static const std::vector<NumberOption> options = {
        {"--min-db", {}},
        {"--max-db", {}},
        {"--width", {true, kMinPlotSize, kMaxPlotWidth}, look.width},
        {"--height", {true, kMinPlotSize, kMaxPlotHeight}, look.height},
    };
    return options;
}

} // namespace haru
