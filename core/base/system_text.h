// The text of the last failed system call, for reports: "what: reason".
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace haru {

// "what: " and strerror(errno); call it before anything else can change errno.
inline std::string systemText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace haru
