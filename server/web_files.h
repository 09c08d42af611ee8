// The page's files, read once when the server starts from the directory installed with haru and
// served from memory: no request names a path on disk, so none can reach outside it.
#pragma once

#include <map>
#include <string>

namespace haru_server {

struct WebFile {
    std::string contentType;
    std::string bytes;
};

// The files directly in `directory` whose names are plain (letters, digits, '.', '-', '_', not
// beginning with '.') and whose types a page uses (.html, .css, .js, .svg, .png, .ico), by
// "/NAME". False with the reason in *error when the directory cannot be read or holds no
// index.html.
bool readWebFiles(const std::string& directory, std::map<std::string, WebFile>* files,
                  std::string* error);

// The page's directory: share/haru/web beside the tool's bin/ directory (the build tree and an
// installed prefix alike), where the program at `executable` lies.
std::string webDirectoryBeside(const std::string& executable);

} // namespace haru_server
