// Writing a picture as a PNG file.
#pragma once

#include <cairo.h>
#include <string>

namespace haru {

// Writes the picture as PNG to path; the file is created only once the PNG is encoded, and
// removed again if writing it fails.
bool writePng(cairo_surface_t* surface, const std::string& path, std::string* error);

} // namespace haru
