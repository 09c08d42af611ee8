// Pictures written as files whose format follows the name: PNG (pixels), SVG and PDF (vectors,
// with any raster inside kept as an image that viewers show without smoothing). A drawing callback
// paints the picture on a cairo context of the format's surface; the bytes go to a temporary file
// beside the output that is moved into place only when complete (recordings/output_file.h), or to
// standard output.
#pragma once

#include "recordings/output_file.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _cairo cairo_t; // <cairo.h>, which only the drawing code needs

namespace haru {

enum class PictureFormat { Png, Svg, Pdf };

// The format a picture's name asks for by its extension (.png, .svg, .pdf, in any case), PNG for
// standard output (kStandardOutputName), or nothing.
std::optional<PictureFormat> pictureFormatFor(const std::string& path);
// "Cannot tell the picture's format from 'out.jpg': write .png, .svg or .pdf (or - for PNG on
// standard output)."
std::string pictureFormatError(const std::string& path);
// Why a picture cannot be written under this name (no format in it, or standard output when that
// is a terminal), or nothing.
std::optional<std::string> pictureOutputProblem(const std::string& path,
                                                bool standardOutputIsTerminal);

// Paints the whole picture, width x height (pixels for PNG, CSS pixels for SVG, points for PDF),
// on a cleared context. Returns false to stop; the writer then reports cairo's status.
using DrawPicture = std::function<bool(cairo_t* cr, int width, int height)>;

class PictureFile {
  public:
    // Checks the name's format and, for a file, that it may be written (it is not `input`, and it
    // does not exist unless `overwrite`), creating its temporary file. Null with the reason in
    // *error.
    static std::unique_ptr<PictureFile> prepare(const std::string& path, const std::string& input,
                                                bool overwrite, std::string* error);
    PictureFormat format() const { return format_; }
    const std::string& path() const { return path_; }

    // Draws the picture, encodes it and writes it to its place. False with the reason in *error;
    // a file is then left as it was.
    bool write(int width, int height, const DrawPicture& draw, std::string* error);

  private:
    PictureFile(std::string path, PictureFormat format, std::unique_ptr<OutputFile> output)
        : path_(std::move(path)), format_(format), output_(std::move(output)) {}
    std::string path_;
    PictureFormat format_;
    std::unique_ptr<OutputFile> output_; // null for standard output
};

} // namespace haru
