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
    uid_t user = 0;                       // run as this user (and its group) when not 0, from
                                          // where it can run the tool (unreachableAs)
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

// Why `user` cannot run the tool, or "": the built tool where that user reaches it, else a copy
// of it and its libraries in a directory of its own under the temporary folder (a build inside a
// private directory, such as root's clone in a 0700 /root, is out of other users' reach).
std::string unreachableAs(uid_t user);

Started start(const std::vector<std::string>& args, const RunOptions& options = {});
Run finish(Started started);
Run haru(const std::vector<std::string>& args, const RunOptions& options = {});

} // namespace tooltest
