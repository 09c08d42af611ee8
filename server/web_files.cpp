// Reading the page's directory into memory.
#include "web_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace haru_server {

namespace {

// Keys carry the leading dot because they are matched against path::extension(). The match is
// exact, so "page.HTML" finds nothing.
const std::map<std::string, std::string> kTypes = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
};

bool plainName(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;
    // std::isalnum is undefined for negative values, which bytes above 127 are where char is
    // signed; hence the cast.
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            return false;
    return true;
}

} // namespace

bool readWebFiles(const std::string& directory, std::map<std::string, WebFile>* files,
                  std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    files->clear();
    // With ec given, a directory that cannot be opened yields the end iterator instead of an
    // exception. The loop then runs zero times and the check after it reports the reason.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        const auto type = kTypes.find(entry.path().extension().string());
        // A subdirectory called "old.js" passes the first two tests and is dropped by the last.
        if (!plainName(name) || type == kTypes.end() || !entry.is_regular_file(ec)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Catches a file that could not be opened. An empty file sets a failure bit on bytes, not
        // on in, so it is kept with no content.
        if (!in) {
            *error = "Cannot read the page's file " + entry.path().string() + ".";
            return false;
        }
        (*files)["/" + name] = {type->second, bytes.str()};
    }
    if (ec) {
        *error = "Cannot read the page's directory " + directory + ": " + ec.message() + ".";
        return false;
    }
    if (!files->count("/index.html")) {
        *error = "The page's directory " + directory + " holds no index.html.";
        return false;
    }
    return true;
}

std::string webDirectoryBeside(const std::string& executable) {
    std::error_code ec;
    // Resolves symbolic links first: a link to /opt/haru/bin/haru gives /opt/haru/share/haru/web,
    // wherever the link itself lies.
    const std::filesystem::path exe = std::filesystem::canonical(executable, ec);
    return (exe.parent_path().parent_path() / "share" / "haru" / "web").string();
}

} // namespace haru_server
