// Temporary outputs: created with mkstemp beside the output, under a name that says who writes
// them, and renamed into place on success.
#include "recordings/output_file.h"
#include "base/system_text.h"
#include "base/write_all.h"
#include "recordings/temporary_name.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace haru {

namespace {

mode_t creationMask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

// Temporary outputs in progress, for the signal handler: plain slots it can read without locks.
constexpr size_t kPendingSlots = 256;
std::atomic<char*> pending[kPendingSlots];

size_t track(const std::string& path) {
    char* copy = ::strdup(path.c_str());
    for (size_t i = 0; copy && i < kPendingSlots; ++i) {
        char* expected = nullptr;
        if (pending[i].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return kPendingSlots;
}

void untrack(size_t slot) {
    if (slot < kPendingSlots) std::free(pending[slot].exchange(nullptr));
}

extern "C" void removePendingAndDie(int signal) {
    for (std::atomic<char*>& slot : pending)
        if (const char* path = slot.load()) ::unlink(path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The temporary files that killed runs on this machine left in the output's directory are
// removed, once a process for each directory: their writers can never finish them.
void removeAbandonedBeside(const std::string& out) {
    const std::filesystem::path parent = std::filesystem::path(out).parent_path();
    const std::string directory = parent.empty() ? "." : parent.string();
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    {
        const std::lock_guard lock(mutex);
        if (!cleaned.insert(directory).second) return;
    }
    const Reporter quiet = [](const std::string&, const std::string&) {};
    for (const AbandonedTemporary& t : abandonedTemporaries(directory, quiet))
        removeAbandonedTemporary(t.path, quiet);
}

} // namespace

std::string fileOutputProblem(const std::string& out, const std::string& what) {
    if (out != kStandardOutputName) return {};
    return "- is standard output, which cannot hold " + what + ": give a name";
}

void rememberUmask() {
    creationMask();
}

void cleanUpOnSignals() {
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // Blocked as well as ignored (sanitizer runtimes may not honour the ignoring), the signal
    // stays pending and the write fails with EFBIG. Threads started later inherit the mask.
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t fileSize;
    sigemptyset(&fileSize);
    sigaddset(&fileSize, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &fileSize, nullptr);
}

OutputFile::OutputFile(std::string temporary, std::string out, bool overwrite, size_t slot)
    : temporary_(std::move(temporary)), out_(std::move(out)), overwrite_(overwrite), slot_(slot) {}

OutputFile::~OutputFile() {
    if (!committed_) ::unlink(temporary_.c_str());
    untrack(slot_);
}

std::unique_ptr<OutputFile> OutputFile::prepare(const std::string& in, const std::string& out,
                                                bool overwrite, std::string* error) {
    struct stat inInfo {
    }, outInfo{};
    if (::stat(out.c_str(), &outInfo) == 0) {
        if (::stat(in.c_str(), &inInfo) == 0 && inInfo.st_dev == outInfo.st_dev &&
            inInfo.st_ino == outInfo.st_ino) {
            *error = "The output is the input file itself; choose another output name.";
            return nullptr;
        }
        if (!overwrite) {
            *error = "The output exists already; give -f to replace it.";
            return nullptr;
        }
        if (S_ISDIR(outInfo.st_mode)) {
            *error = "The output is a directory.";
            return nullptr;
        }
    }
    removeAbandonedBeside(out);
    // The name is tracked before the file exists and filled in by mkostemp where the signal
    // handler reads it, so that an interrupt at any moment finds the file under the name it has;
    // this thread takes the signals only once the name is complete.
    std::string pattern = temporaryPattern(out);
    const size_t slot = track(pattern);
    char* name = slot < kPendingSlots ? pending[slot].load() : pattern.data();
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&interrupts, signal);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    const int fd = ::mkostemp(name, O_CLOEXEC);
    const int createErrno = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (name != pattern.data()) pattern = name;
    if (fd < 0) {
        untrack(slot);
        errno = createErrno;
        *error = systemText("Cannot create a temporary file beside the output");
        return nullptr;
    }
    // mkstemp creates the file private; give it the mode a newly created file gets.
    const bool modeSet = ::fchmod(fd, 0666 & ~creationMask()) == 0;
    const int savedErrno = errno;
    ::close(fd);
    auto file = std::unique_ptr<OutputFile>(new OutputFile(pattern, out, overwrite, slot));
    if (!modeSet) {
        errno = savedErrno;
        *error = systemText("Cannot set the temporary file's permissions");
        return nullptr; // the file removes its temporary file
    }
    return file;
}

int OutputFile::writeContents(const void* bytes, size_t size) {
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    const bool written = writeAll(fd, bytes, size);
    const int writeErrno = errno;
    // A file system that reserves room lazily (NFS, quotas) may say so only at the close.
    const bool closed = ::close(fd) == 0;
    return written ? (closed ? 0 : errno) : writeErrno;
}

bool OutputFile::commit(std::string* error) {
    int rc = 0;
    if (overwrite_) {
        rc = ::rename(temporary_.c_str(), out_.c_str());
    } else {
        rc = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, out_.c_str(), RENAME_NOREPLACE);
        // File systems without the no-replace rename: a hard link refuses an existing name too.
        if (rc != 0 && errno == EINVAL && (rc = ::link(temporary_.c_str(), out_.c_str())) == 0)
            ::unlink(temporary_.c_str());
    }
    if (rc != 0) {
        *error = errno == EEXIST ? "The output appeared while converting; give -f to replace it."
                                 : systemText("Cannot move the finished output into place");
        return false;
    }
    committed_ = true;
    return true;
}

bool writeWholeOutput(const std::string& out, const std::string& bytes, bool overwrite,
                      std::string* error) {
    const std::unique_ptr<OutputFile> output = OutputFile::prepare("", out, overwrite, error);
    if (!output) return false;
    const int fd = ::open(output->temporaryPath().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemText("Cannot write the output");
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = systemText("Cannot write the output");
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        *error = systemText("Cannot write the output");
        return false;
    }
    return output->commit(error);
}

} // namespace haru
