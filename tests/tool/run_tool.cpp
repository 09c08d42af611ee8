// Child processes: stdout and stderr go to temporary files that are read back after the exit.
#include "run_tool.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tooltest {

namespace {

namespace fs = std::filesystem;

// Whether `user` can run `tool` (with the library path given): "haru --version" run as that user.
bool runsAs(uid_t user, const std::string& tool, const std::string& libraries) {
    // The child reports only through its exit code: a failed user switch gives 126 and a failed
    // exec 127, so both read as false here.
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (!libraries.empty()) ::setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
        // The group changes first, because a process that has given up root through setuid may no
        // longer change its group.
        if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(126);
        ::execl(tool.c_str(), "haru", "--version", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The tool and its libraries copied where anyone can read them, removed at exit: bin/haru and the
// build tree's lib/ (the shared libraries and the modules beside them), found through
// LD_LIBRARY_PATH before the build tree's own path.
struct ToolCopy {
    // All three stay empty when no temporary directory could be made, which toolAs checks before
    // it tries the copy.
    std::string directory, tool, libraries;
    ToolCopy() {
        // mkdtemp replaces the six X in place, so afterwards the string holds the real directory
        // name.
        std::string made = (fs::temp_directory_path() / "haru-tool-XXXXXX").string();
        if (::mkdtemp(made.data()) == nullptr) return;
        std::error_code ec;
        // Two levels up from the tool: build/bin/haru gives build, whose lib/ is copied below.
        const fs::path built = fs::path(HARU_TOOL).parent_path().parent_path();
        fs::create_directories(fs::path(made) / "bin", ec);
        fs::create_directories(fs::path(made) / "lib", ec);
        fs::copy_file(HARU_TOOL, fs::path(made) / "bin" / "haru", ec);
        // The walk yields a directory before its contents, so the target directory is created
        // before the files that go into it.
        for (const auto& entry : fs::recursive_directory_iterator(built / "lib", ec)) {
            const fs::path relative = fs::relative(entry.path(), built / "lib");
            const std::string name = entry.path().filename().string();
            if (entry.is_directory())
                fs::create_directories(fs::path(made) / "lib" / relative, ec);
            else if (name.find(".so") != std::string::npos)
                fs::copy_file(entry.path(), fs::path(made) / "lib" / relative, ec);
        }
        // Masking with 0755 keeps a file's own bits but drops write access for group and others:
        // 0775 becomes 0755, 0664 becomes 0644.
        for (const auto& entry : fs::recursive_directory_iterator(made, ec))
            fs::permissions(entry.path(),
                            entry.is_directory() ? fs::perms(0755)
                                                 : fs::perms(0755) & entry.status().permissions(),
                            ec);
        // The walk above does not visit its own root, which mkdtemp made 0700 and other users
        // could not enter.
        fs::permissions(made, fs::perms(0755), ec);
        directory = made;
        tool = made + "/bin/haru";
        libraries = made + "/lib";
    }
    // Runs when the test process exits normally; forked children leave through _exit, which skips
    // static destructors, so they do not remove the copy.
    ~ToolCopy() {
        std::error_code ec;
        if (!directory.empty()) fs::remove_all(directory, ec);
    }
};

// The tool as `user` runs it: {tool, library path}, or nothing.
std::optional<std::pair<std::string, std::string>> toolAs(uid_t user) {
    // The lock is held through the probes, so threads asking at once wait for one answer. A
    // failure is remembered too, as an empty optional.
    static std::mutex mutex;
    static std::map<uid_t, std::optional<std::pair<std::string, std::string>>> known;
    const std::lock_guard lock(mutex);
    if (const auto it = known.find(user); it != known.end()) return it->second;
    std::optional<std::pair<std::string, std::string>> found;
    if (runsAs(user, HARU_TOOL, "")) {
        found = std::pair{std::string(HARU_TOOL), std::string()};
    } else {
        // Built only when some user cannot run the tool in place, then shared by later users.
        static const ToolCopy copy;
        if (!copy.tool.empty() && runsAs(user, copy.tool, copy.libraries))
            found = std::pair{copy.tool, copy.libraries};
    }
    return known[user] = found;
}

// Takes over f and closes it. The rewind is needed because the child wrote through the same open
// file and left its position at the end.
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

// Returns without waiting for the child. The result goes to finish once, which reaps the process
// and closes the files and the pipe.
Started start(const std::vector<std::string>& args, const RunOptions& options) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    if (!out || !err) throw std::runtime_error("tmpfile failed");
    std::string libraries;
    std::vector<std::string> all{HARU_TOOL};
    if (options.user != 0) {
        const auto tool = toolAs(options.user);
        if (!tool) throw std::runtime_error(unreachableAs(options.user));
        all[0] = tool->first;
        libraries = tool->second;
    }
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, so it must not grow or change from here until
    // the exec.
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
        // The duplicate on standard output is enough; keeping the read end open would also stop
        // the child from noticing that its reader is gone.
        if (options.stdoutIsPipe) {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
        ::dup2(::fileno(err), STDERR_FILENO);
        for (const std::string& entry : options.environment)
            ::putenv(const_cast<char*>(entry.c_str()));
        // Set after the caller's entries, so the copy's library path wins over an LD_LIBRARY_PATH
        // among them.
        if (!libraries.empty()) ::setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
        // Zero is a real limit that lets no file grow; only negative values leave the size alone.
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
    // While the parent held this write end, the read loop in finish would never see the end of the
    // output.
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
        // With WNOHANG, 0 means still running; the child's pid or an error ends the loop.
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
    // A child ended by a signal, including the SIGKILL above, has no exit status and gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (started.pipe >= 0)
        std::fclose(started.out);
    else
        run.out = slurp(started.out);
    run.err = slurp(started.err);
    return run;
}

// Uses the same remembered answer as start, so asking first does not repeat the probes.
std::string unreachableAs(uid_t user) {
    if (toolAs(user)) return {};
    return "user " + std::to_string(user) +
           " can run neither the built tool nor a copy of it in the temporary folder";
}

Run haru(const std::vector<std::string>& args, const RunOptions& options) {
    return finish(start(args, options));
}

} // namespace tooltest
