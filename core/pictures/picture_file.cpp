// Encoding a picture into memory with the surface of its format, then writing it in one go.
#include "pictures/picture_file.h"

#include "base/write_all.h"
#include "pictures/drawing.h"
#include "pictures/png_encoder.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <strings.h>
#include <unistd.h>

namespace haru {

namespace {

// Turns a drawing callback into the bytes of a PNG, SVG or PDF and delivers them to a file or
// standard output. The path's extension selects the format in prepare, which also obtains the
// output before any drawing is done. Later, write runs the callback on a surface of that format
// and collects the result in one string, which cairo's stream callback or encodePng appends to.
// The destination receives bytes only after encoding has succeeded, and a file is committed last.
struct Extension {
    const char* name;
    PictureFormat format;
};
constexpr Extension kExtensions[] = {
    {".png", PictureFormat::Png}, {".svg", PictureFormat::Svg}, {".pdf", PictureFormat::Pdf}};

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Only the vector surfaces stream into *bytes, so that string must outlive them; a PNG surface
// holds pixels, and encode turns them into bytes afterwards.
Surface surfaceFor(PictureFormat format, int width, int height, std::string* bytes) {
    switch (format) {
    case PictureFormat::Png:
        return Surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    case PictureFormat::Svg: {
        Surface surface(cairo_svg_surface_create_for_stream(append, bytes, width, height));
        // Makes one unit of the drawing one CSS pixel, so that width and height mean what
        // DrawPicture promises for SVG.
        cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
        return surface;
    }
    case PictureFormat::Pdf:
        return Surface(cairo_pdf_surface_create_for_stream(append, bytes, width, height));
    }
    return nullptr;
}

// cairo writes no filter for images into SVG, so viewers smooth them when they scale the picture;
// every image is marked to be shown with its pixels as they are, as PDF's /Interpolate false does.
void keepImagesSharp(std::string* svg) {
    // The replacement itself begins with the tag, so the search resumes behind the inserted text.
    // Resuming at the match would find the same tag again and never end. For example, a match at
    // 10 is followed by a search from 10 plus the length of `sharp`.
    constexpr std::string_view tag = "<image ";
    constexpr std::string_view sharp =
        "<image image-rendering=\"optimizeSpeed\" style=\"image-rendering:pixelated\" ";
    for (size_t at = svg->find(tag); at != std::string::npos;
         at = svg->find(tag, at + sharp.size()))
        svg->replace(at, tag.size(), sharp);
}

// Draws and encodes the picture into *bytes.
bool encode(PictureFormat format, int width, int height, const DrawPicture& draw,
            std::string* bytes, std::string* error) {
    const Surface surface = surfaceFor(format, width, height, bytes);
    cairo_status_t status = cairo_surface_status(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) {
        // The context lives only in this block, so it is released before the surface is encoded or
        // finished below.
        const Context cr(cairo_create(surface.get()));
        const bool drawn = draw(cr.get(), width, height);
        status = cairo_status(cr.get());
        // A callback may stop without any cairo error. This substitute status keeps such a picture
        // from being encoded as if it were complete.
        if (!drawn && status == CAIRO_STATUS_SUCCESS) status = CAIRO_STATUS_INVALID_STATUS;
    }
    if (status == CAIRO_STATUS_SUCCESS) {
        // encodePng has already put its own reason in *error, so this returns at once instead of
        // overwriting it with a cairo status.
        if (format == PictureFormat::Png && !encodePng(surface.get(), bytes, error)) return false;
        // Finishing makes a vector surface send its remaining output to append. It must come
        // before keepImagesSharp, which needs the whole document, and its own failures show up in
        // the status read next.
        cairo_surface_finish(surface.get());
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = std::string("Cannot draw the picture: ") + cairo_status_to_string(status);
        return false;
    }
    if (format == PictureFormat::Svg) keepImagesSharp(bytes);
    return true;
}

} // namespace

std::optional<PictureFormat> pictureFormatFor(const std::string& path) {
    if (path == kStandardOutputName) return PictureFormat::Png;
    for (const Extension& e : kExtensions) {
        const size_t n = std::strlen(e.name);
        // The size test keeps the subtraction from wrapping and demands a character before the
        // extension, which must not be a slash. With n = 4, "a.png" passes, while ".png" and
        // "dir/.png" have no base name and give no format.
        if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, e.name) == 0 &&
            path[path.size() - n - 1] != '/')
            return e.format;
    }
    return std::nullopt;
}

std::string pictureFormatError(const std::string& path) {
    return "Cannot tell the picture's format from '" + path +
           "': write .png, .svg or .pdf (or - for PNG on standard output).";
}

std::optional<std::string> pictureOutputProblem(const std::string& path,
                                                bool standardOutputIsTerminal) {
    if (!pictureFormatFor(path)) return pictureFormatError(path);
    if (path == kStandardOutputName && standardOutputIsTerminal)
        return "standard output is a terminal; send the picture to a file or a pipe";
    return std::nullopt;
}

std::unique_ptr<PictureFile> PictureFile::prepare(const std::string& path, const std::string& input,
                                                  bool overwrite, std::string* error) {
    const std::optional<PictureFormat> format = pictureFormatFor(path);
    if (!format) {
        *error = pictureFormatError(path);
        return nullptr;
    }
    // Standard output gets no OutputFile, so `input` and `overwrite` play no part here, and the
    // null output_ later tells write where to send the bytes.
    if (path == kStandardOutputName)
        return std::unique_ptr<PictureFile>(new PictureFile(path, *format, nullptr));
    std::unique_ptr<OutputFile> output = OutputFile::prepare(input, path, overwrite, error);
    if (!output) return nullptr;
    return std::unique_ptr<PictureFile>(new PictureFile(path, *format, std::move(output)));
}

bool PictureFile::write(int width, int height, const DrawPicture& draw, std::string* error) {
    std::string bytes;
    if (!encode(format_, width, height, draw, &bytes, error)) return false;
    if (!output_) {
        if (writeAll(STDOUT_FILENO, bytes.data(), bytes.size())) return true;
        *error =
            std::string("Cannot write the picture to standard output: ") + std::strerror(errno);
        return false;
    }
    // writeContents returns an error number, zero for success, so the reason is taken from its
    // result and not from errno.
    if (const int failure = output_->writeContents(bytes.data(), bytes.size())) {
        *error = "Cannot write " + path_ + ": " + std::strerror(failure);
        return false;
    }
    return output_->commit(error);
}

} // namespace haru
