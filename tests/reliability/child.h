// Running a check in a forked child, where limits such as RLIMIT_FSIZE can be set without
// touching the test process.
#pragma once

#include <functional>
#include <string>

namespace reliability {

// Runs `check` in a child process; returns what it returned ("" for success), or how the child
// ended when it did not return.
std::string inChild(const std::function<std::string()>& check);

// Limits the size of files the calling process may write to `bytes`, with writes past it failing
// (EFBIG) rather than raising SIGXFSZ.
void limitFileSize(unsigned long bytes);

} // namespace reliability
