// PNG files of drawn images, encoded with libpng at a moderate compression level: pictures of
// noisy levels compress little more at higher levels, which take several times longer.
#pragma once

#include <string>

typedef struct _cairo_surface cairo_surface_t; // <cairo.h>

namespace haru {

// zlib's level for picture files; tiles for a browser, made on request, take the fastest level.
inline constexpr int kPictureCompression = 4;
inline constexpr int kTileCompression = 1;

// Appends the PNG of an image surface of CAIRO_FORMAT_RGB24 (8-bit RGB, no alpha) to *bytes,
// compressed at zlib's `level`. False with the reason in *error.
bool encodePng(cairo_surface_t* image, std::string* bytes, std::string* error,
               int level = kPictureCompression);

} // namespace haru
