// The names of temporary outputs, which say who writes them: ".NAME.haru-MACHINE-PID-XXXXXX" beside
// the output NAME, where MACHINE stands for this machine's boot and the process-id namespace of
// the writing process PID, and XXXXXX is mkstemp's. A temporary file whose writer has ended (a
// process killed before it finished its output, such as a lost worker of a cluster) is known to
// be abandoned by any process on the same machine, on any file system, without locks.
#pragma once

#include "base/progress.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace haru {

// The mkstemp pattern of a temporary file for `out` written by this process, in out's directory.
std::string temporaryPattern(const std::string& out);

// What a temporary file's name says: the output's name, the writer's machine and process.
struct TemporaryName {
    std::string output;
    std::string machine;
    pid_t process = 0;
};
// The parts of a file name (without its directory), or nothing for a name of any other form.
std::optional<TemporaryName> parseTemporaryName(const std::string& name);
// This machine and process-id namespace, as temporary names give it ("" where it cannot be told,
// which makes no file abandoned).
const std::string& machineTag();

// A temporary file whose writer has ended, and the output it was for.
struct AbandonedTemporary {
    std::string path;
    std::string output;
};
// The abandoned temporary files in `directory` that this machine's processes wrote; what cannot
// be looked at is reported.
std::vector<AbandonedTemporary> abandonedTemporaries(const std::string& directory,
                                                     const Reporter& report);
// Removes a temporary file if it is one of those; true when it was removed. A file that cannot be
// removed is reported.
bool removeAbandonedTemporary(const std::string& path, const Reporter& report);

} // namespace haru
