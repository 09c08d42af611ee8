/*
 * Decodes a PNG into a cairo surface once, then reads size and pixels from that surface. A failed
 * load still yields a surface, one in an error state, so ok() has to be checked before pixel().
 */
#include "support/png_image.h"

namespace fixtures {

PngImage::PngImage(const std::string& path)
    : surface_(cairo_image_surface_create_from_png(path.c_str())) {}

bool PngImage::ok() const {
    return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS;
}

int PngImage::width() const {
    return cairo_image_surface_get_width(surface_.get());
}

int PngImage::height() const {
    return cairo_image_surface_get_height(surface_.get());
}

uint32_t PngImage::pixel(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    // Rows are stride bytes apart, which may exceed 4 * width; the mask drops the top byte, which
    // holds alpha or nothing.
    return *reinterpret_cast<const uint32_t*>(data + std::ptrdiff_t(y) * stride + 4 * x) & 0xffffff;
}

double levelOf(uint32_t pixel, const haru::Colormap& map) {
    const auto distance = [pixel](const haru::Rgb& c) {
        const double dr = (pixel >> 16 & 0xff) - c.r * 255, dg = (pixel >> 8 & 0xff) - c.g * 255,
                     db = (pixel & 0xff) - c.b * 255;
        return dr * dr + dg * dg + db * db;
    };
    // On a tie the lower entry wins. The map needs two entries or more: in one of 256, entry 51
    // gives 51 / 255 = 0.2.
    std::size_t best = 0;
    for (std::size_t i = 1; i < map.size(); ++i)
        if (distance(map[i]) < distance(map[best])) best = i;
    return double(best) / double(map.size() - 1);
}

} // namespace fixtures
