// Temporary outputs' names and the writers they name: machine tags from the boot id and the
// process-id namespace, process ids checked for life (a zombie counts as ended).
#include "recordings/temporary_name.h"
#include "base/system_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace haru {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = ".haru-";
constexpr std::string_view kRandom = "XXXXXX"; // mkstemp's, six characters
constexpr size_t kMachineDigits = 12;          // 48 bits of the boot id, mixed with the namespace

bool allOf(std::string_view text, int (*test)(int)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [test](char c) {
        return test(static_cast<unsigned char>(c)) != 0;
    });
}

// Whether the process is running (not ended, not a zombie waiting for its parent).
bool running(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true; // cannot tell: taken as running
    const size_t name = line.rfind(')');        // the name in parentheses may hold anything
    return name == std::string::npos || name + 2 >= line.size() || line[name + 2] != 'Z';
}

// Whether `path` names a regular file (never a link) that this machine's process wrote and that
// process has ended; its output's name in *output.
bool abandoned(const fs::path& path, std::string* output) {
    const std::optional<TemporaryName> name = parseTemporaryName(path.filename().string());
    if (!name || machineTag().empty() || name->machine != machineTag() || running(name->process))
        return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    *output = (path.parent_path() / name->output).string();
    return true;
}

} // namespace

const std::string& machineTag() {
    static const std::string tag = [] {
        std::ifstream boot("/proc/sys/kernel/random/boot_id");
        std::string id;
        std::getline(boot, id);
        id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
        struct stat space {};
        if (id.size() < kMachineDigits || !allOf(id, ::isxdigit) ||
            ::stat("/proc/self/ns/pid", &space) != 0)
            return std::string();
        // Containers share the boot id and differ in their namespaces.
        const uint64_t bits = (std::stoull(id.substr(0, kMachineDigits), nullptr, 16) ^
                               (uint64_t{space.st_ino} * 0x9E3779B97F4A7C15ULL)) &
                              ((uint64_t{1} << (4 * kMachineDigits)) - 1);
        char text[kMachineDigits + 1];
        std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(bits));
        return std::string(text);
    }();
    return tag;
}

std::string temporaryPattern(const std::string& out) {
    const fs::path target(out);
    const fs::path dir = target.parent_path().empty() ? "." : target.parent_path();
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += kMarker;
    hidden += machineTag().empty() ? std::string(kMachineDigits, '0') : machineTag();
    hidden += '-';
    hidden += std::to_string(::getpid());
    hidden += '-';
    hidden += kRandom;
    // An output whose name leaves no room for the writer's gets a temporary file all the same,
    // one that no remover takes.
    if (hidden.size() > NAME_MAX) {
        hidden.resize(1 + target.filename().string().size());
        hidden += '.';
        hidden += kRandom;
    }
    return (dir / hidden).string();
}

std::optional<TemporaryName> parseTemporaryName(const std::string& name) {
    // From the end: the random part, the process, the machine, the marker; the output before.
    std::string_view rest(name);
    if (rest.size() < kRandom.size() + 1 || !rest.starts_with('.')) return std::nullopt;
    rest.remove_suffix(kRandom.size());
    if (!rest.ends_with('-')) return std::nullopt;
    rest.remove_suffix(1);
    const size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view process = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (!allOf(process, ::isdigit) || process.size() > 9 || rest.size() < kMachineDigits)
        return std::nullopt;
    const std::string_view machine = rest.substr(rest.size() - kMachineDigits);
    rest.remove_suffix(kMachineDigits);
    if (!allOf(machine, ::isxdigit) || !rest.ends_with(kMarker)) return std::nullopt;
    rest.remove_suffix(kMarker.size());
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(process)));
    if (rest.size() < 2 || pid <= 0) return std::nullopt; // "." and at least one character
    return TemporaryName{std::string(rest.substr(1)), std::string(machine), pid};
}

std::vector<AbandonedTemporary> abandonedTemporaries(const std::string& directory,
                                                     const Reporter& report) {
    std::vector<AbandonedTemporary> found;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::string output;
        if (abandoned(it->path(), &output)) found.push_back({it->path().string(), output});
    }
    if (ec)
        report(directory,
               "Cannot look for abandoned temporary files in this directory: " + ec.message());
    return found;
}

bool removeAbandonedTemporary(const std::string& path, const Reporter& report) {
    std::string output;
    if (!abandoned(path, &output)) return false;
    if (::unlink(path.c_str()) == 0) return true;
    if (errno != ENOENT) report(path, systemText("Cannot remove this abandoned temporary file"));
    return false;
}

} // namespace haru
