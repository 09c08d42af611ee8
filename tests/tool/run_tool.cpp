// Child processes: stdout and stderr go to temporary files that are read back after the exit.
#include "run_tool.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tooltest {

namespace {
std::string slurp(FILE* f) {
    std::rewind(f);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    return text;
}
} // namespace

Started start(const std::vector<std::string>& args, const RunOptions& options) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    if (!out || !err) throw std::runtime_error("tmpfile failed");
    std::vector<std::string> all{HARU_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (options.stdoutIsPipe && ::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(options.stdoutIsPipe ? pipeEnds[1] : ::fileno(out), STDOUT_FILENO);
        if (options.stdoutIsPipe) {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
        ::dup2(::fileno(err), STDERR_FILENO);
        for (const std::string& entry : options.environment)
            ::putenv(const_cast<char*>(entry.c_str()));
        if (options.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                               static_cast<rlim_t>(options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.user != 0 && (::setgid(options.user) != 0 || ::setuid(options.user) != 0))
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (options.stdoutIsPipe) ::close(pipeEnds[1]);
    return {pid, out, err, options.stdoutIsPipe ? pipeEnds[0] : -1, options.timeoutSeconds};
}

Run finish(Started started) {
    Run run;
    if (started.pipe >= 0) {
        // Read to the end before waiting, so that a child filling the pipe is never stuck.
        char buf[4096];
        for (ssize_t n; (n = ::read(started.pipe, buf, sizeof buf)) > 0;)
            run.out.append(buf, static_cast<size_t>(n));
        ::close(started.pipe);
    }
    int status = 0;
    if (started.timeoutSeconds > 0) {
        // Polled, so that a child that hangs is killed rather than the test with it.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(started.timeoutSeconds);
        while (::waitpid(started.pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(started.pid, SIGKILL);
                ::waitpid(started.pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } else {
        ::waitpid(started.pid, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (started.pipe >= 0)
        std::fclose(started.out);
    else
        run.out = slurp(started.out);
    run.err = slurp(started.err);
    return run;
}

Run haru(const std::vector<std::string>& args, const RunOptions& options) {
    return finish(start(args, options));
}

} // namespace tooltest
