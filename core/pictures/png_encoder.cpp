// Rows of cairo's 32-bit pixels (0x00RRGGBB in native order) as 8-bit RGB, through libpng.
#include "pictures/png_encoder.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdint>
#include <png.h>
#include <vector>

namespace haru {

namespace {

// zlib's level 4 (kPictureCompression) with the Sub filter: files a little smaller than cairo's
// (libpng's defaults: level 6, filters chosen row by row) in half the time.
void append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
}

void flush(png_structp) {}

// libpng's errors end the encoding through longjmp, with the text kept for the caller.
void fail(png_structp png, png_const_charp text) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = text;
    png_longjmp(png, 1);
}

void warn(png_structp, png_const_charp) {}

} // namespace

bool encodePng(cairo_surface_t* image, std::string* bytes, std::string* error, int level) {
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    if (pixels == nullptr || cairo_image_surface_get_format(image) != CAIRO_FORMAT_RGB24) {
        *error = "Cannot encode the picture as PNG: not an RGB image.";
        return false;
    }
    std::string text;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &text, fail, warn);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *error = "Cannot encode the picture as PNG: not enough memory.";
        return false;
    }
    std::vector<png_byte> row(std::size_t(width) * 3);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        *error = "Cannot encode the picture as PNG: " + text + ".";
        return false;
    }
    png_set_write_fn(png, bytes, append, flush);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(pixels + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            row[3 * std::size_t(x)] = png_byte(in[x] >> 16);
            row[3 * std::size_t(x) + 1] = png_byte(in[x] >> 8);
            row[3 * std::size_t(x) + 2] = png_byte(in[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace haru
