// Runs the built haru as a child process and collects what it printed.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tooltest {

struct Run {
    int status = -1; // exit status; -1 when the tool did not exit normally
    std::string out, err;
};

struct RunOptions {
    off_t fileSizeLimit = -1;             // RLIMIT_FSIZE for the child, with SIGXFSZ ignored
    std::vector<std::string> environment; // NAME=VALUE entries added to the child's environment
    bool stdoutIsPipe = false;            // standard output a pipe (not a file it could seek in)
};

Run haru(const std::vector<std::string>& args, const RunOptions& options = {});

} // namespace tooltest
