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
    // ruledBy finds each rule by the option's own name, so renaming an option here needs the same
    // change in the library's table.
    const std::vector<haru::NumberOption>& rules = haru::pictureLookOptions();
    ruledBy(app->add_option("--min-db", look.minDb,
                            "Bottom of the colour scale in dB (default: automatic)"),
            rules)
        ->type_name("DB");
    ruledBy(app->add_option("--max-db", look.maxDb,
                            "Top of the colour scale in dB (default: automatic)"),
            rules)
        ->type_name("DB");
    ruledBy(app->add_option("--width", look.width, "Width of the plot area in pixels"), rules)
        ->type_name("PX")
        ->capture_default_str();
    ruledBy(app->add_option("--height", look.height, "Height of the plot area in pixels"), rules)
        ->type_name("PX")
        ->capture_default_str();
    // Unlike the sizes and levels above, the name gets no check while the command line is parsed.
    app->add_option("--colormap", look.colormap, "The colours: viridis or magma")
        ->type_name("NAME")
        ->capture_default_str();
}

// Gives the library's refusal as text, empty when there is none, so that callers test it with
// empty(). Whether standard output is a terminal is found here and handed over, since the
// library's rule takes it as an argument.
std::string pictureOutputProblem(const std::string& output) {
    return haru::pictureOutputProblem(output, ::isatty(STDOUT_FILENO) == 1).value_or("");
}

} // namespace haru_tool
