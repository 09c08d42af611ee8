// The picture options and their checks.
#include "picture_options.h"

#include "number_options.h"
#include "pictures/picture_file.h"

#include <unistd.h>

namespace haru_tool {

void addPictureOutput(CLI::App* app, std::string& output) {
    app->add_option("-o,--output", output,
                    "The picture to write: its extension chooses PNG, SVG or PDF; - writes PNG "
                    "to standard output")
        ->required()
        ->type_name("OUT.png|OUT.svg|OUT.pdf|-");
}

void addPictureLook(CLI::App* app, haru::PictureLook& look) {
    app->add_option("--min-db", look.minDb, "Bottom of the colour scale in dB (default: automatic)")
        ->check(anyDecimalNumber());
    app->add_option("--max-db", look.maxDb, "Top of the colour scale in dB (default: automatic)")
        ->check(anyDecimalNumber());
    app->add_option("--width", look.width, "Width of the plot area in pixels")
        ->capture_default_str()
        ->check(wholeNumber(haru::kMinPlotSize, haru::kMaxPlotWidth));
    app->add_option("--height", look.height, "Height of the plot area in pixels")
        ->capture_default_str()
        ->check(wholeNumber(haru::kMinPlotSize, haru::kMaxPlotHeight));
    app->add_option("--colormap", look.colormap, "viridis or magma")->capture_default_str();
}

std::string pictureOutputProblem(const std::string& output) {
    if (!haru::pictureFormatFor(output)) return haru::pictureFormatError(output);
    if (output == haru::kStandardOutputName && ::isatty(STDOUT_FILENO) == 1)
        return "standard output is a terminal; send the picture to a file or a pipe";
    return "";
}

} // namespace haru_tool
