// A PNG file decoded with cairo, for tests of pictures.
#pragma once

#include "pictures/colormap.h"

#include <cairo.h>
#include <cstdint>
#include <memory>
#include <string>

namespace fixtures {

class PngImage {
  public:
    explicit PngImage(const std::string& path);
    bool ok() const;
    int width() const;
    int height() const;
    // The pixel's colour as 0xRRGGBB; x and y count from the top left.
    uint32_t pixel(int x, int y) const;

  private:
    struct Deleter {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    std::unique_ptr<cairo_surface_t, Deleter> surface_;
};

// The level 0..1 a pixel's colour stands for: its nearest entry in the map.
double levelOf(uint32_t pixel, const haru::Colormap& map);

} // namespace fixtures
