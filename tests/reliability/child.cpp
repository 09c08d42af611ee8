/*
 * Runs a check in a forked process and carries its text back through a pipe. The child's exit
 * status says whether the text arrived whole, and the parent uses the text only when that status
 * is zero.
 */
#include "child.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reliability {

std::string inChild(const std::function<std::string()>& check) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "cannot make a pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "cannot fork";
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string result = check();
        // RLIMIT_FSIZE applies to files, not pipes, so the text still gets through after
        // limitFileSize.
        const bool sent = ::write(pipeFds[1], result.data(), result.size()) ==
                          static_cast<ssize_t>(result.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buf[512];
    // Reading ends once no write end is open, hence the parent closes its own first.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        result.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
    return result;
}

void limitFileSize(unsigned long bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace reliability
