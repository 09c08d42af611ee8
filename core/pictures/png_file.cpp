// PNG encoding into memory first, so that the file is written only with a complete picture.
#include "pictures/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace haru {

namespace {

// Encodes a cairo surface into a string through this stream callback, then writes the string to
// the path with stdio. An encoding failure therefore returns before the path is touched, and a
// failed write removes the file.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool writePng(cairo_surface_t* surface, const std::string& path, std::string* error) {
    std::string png;
    if (const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &png);
        status != CAIRO_STATUS_SUCCESS) {
        *error = std::string("Cannot encode the picture as PNG: ") + cairo_status_to_string(status);
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = "Cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose may change errno, so the reason for a failed fwrite is saved first.
    const int writeErrno = errno;
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here after
    // fwrite reported success.
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    *error = "Cannot write " + path + ": " + std::strerror(written ? errno : writeErrno);
    std::remove(path.c_str());
    return false;
}

} // namespace haru
