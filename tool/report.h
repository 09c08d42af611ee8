// Reports on stderr, "haru: FILE: TEXT", one whole line at a time from any thread.
#pragma once

#include "recordings/recording.h"

#include <string>

namespace haru_tool {

// Exit statuses of every command: 0 when everything asked for was done; 1 when a file the command
// needed could not be read or written (a file that could not be read and lies outside the time
// asked for is a note, not a failure); 2 for a usage error.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFileFailed = 1;
inline constexpr int kExitUsage = 2;

// Used for failures and for notes about a file (such as clipped samples) alike; without a file,
// "haru: TEXT". The same line is written once a run, however often it is reported.
void report(const std::string& file, const std::string& text);

// A usage error of a command: "haru: TEXT (see 'haru COMMAND --help')"; returns kExitUsage.
int usageError(const std::string& command, const std::string& text);

// Opens the file for reading; on failure reports "haru: FILE: TEXT" and gives null.
haru::RecordingPtr openOrReport(const std::string& file);

} // namespace haru_tool
