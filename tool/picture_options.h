// What every command that draws a picture takes: -o OUT (its extension chooses PNG, SVG or PDF;
// - writes PNG to standard output), the plot's size, the colour scale and the colour map.
#pragma once

#include "pictures/picture_look.h"

#include <CLI/CLI.hpp>
#include <string>

namespace haru_tool {

// Adds -o,--output (required).
void addPictureOutput(CLI::App* app, std::string& output);
// Adds --min-db, --max-db, --width, --height and --colormap.
void addPictureLook(CLI::App* app, haru::PictureLook& look);

// Why the output cannot be written as a picture (no format in its name, or standard output that
// is a terminal), or "".
std::string pictureOutputProblem(const std::string& output);

} // namespace haru_tool
