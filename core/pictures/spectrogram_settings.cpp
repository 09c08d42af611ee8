// Checking the spectrogram's settings, and the picture's layout around its plot area.
#include "pictures/layout.h"
#include "pictures/spectrogram.h"

namespace haru {

bool validateSettings(const SpectrogramSettings& settings, std::string* error) {
    return validateTransform(settings.transform, error) && validateLook(settings.look, error);
}

SpectrogramLayout spectrogramLayout(const PictureLook& look) {
    SpectrogramLayout layout;
    layout.plotLeft = kMarginLeft;
    layout.plotTop = kMarginTop;
    layout.plotWidth = look.width;
    layout.plotHeight = look.height;
    layout.imageWidth = kMarginLeft + look.width + kMarginRight;
    layout.imageHeight = kMarginTop + look.height + kMarginBottom;
    return layout;
}

} // namespace haru
