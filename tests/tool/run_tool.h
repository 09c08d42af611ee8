// Runs the built haru as a child process and collects what it printed.
#pragma once

#include <cstdio>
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
    uid_t user = 0;                       // run as this user (and its group) when not 0
    bool stdoutIsPipe = false;            // standard output a pipe (not a file it could seek in)
    int timeoutSeconds = 0;               // killed after this long when not 0 (status -1)
};

// A child started and not yet waited for.
struct Started {
    pid_t pid = -1;
    FILE* out = nullptr;
    FILE* err = nullptr;
    int pipe = -1; // the read end of standard output, when it is a pipe
    int timeoutSeconds = 0;
};

Started start(const std::vector<std::string>& args, const RunOptions& options = {});
Run finish(Started started);
Run haru(const std::vector<std::string>& args, const RunOptions& options = {});

} // namespace tooltest
