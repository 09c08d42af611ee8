// Writes that fall short: file size limits in a child process at every byte of the header and at
// points inside the samples. Each reports an error text, never success, and leaves no file.
#include "child.h"
#include "module.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using fixtures::Bytes;

constexpr unsigned kChannels = 2;
constexpr long kFrames = 80000; // more samples than the host's write buffer holds
constexpr long kChunkFrames = 5000;
constexpr unsigned long kFileBytes = 256 + kFrames * kChannels * 2;
constexpr unsigned long kWriteBuffer = 256 * 1024; // the host's, so that limits straddle a flush

// Creates a file under the limit and writes every frame; returns what went wrong.
std::string writeUnderLimit(const std::string& path, unsigned long limit) {
    reliability::limitFileSize(limit);
    std::string error;
    SOUNDFILE* sf =
        sfCreate(path, reliability::haruModule(), 1045226096.78, 1000, kChannels, &error);
    if (limit < 256) {
        if (sf) {
            sfDiscard(sf);
            return "the header was written into " + std::to_string(limit) + " bytes";
        }
        if (error != reliability::moduleText("STR_CANT_WRITE")) return "creating: " + error;
        return fixtures::exists(path) ? "a failed creation left a file" : "";
    }
    if (sf == nullptr) return "creating failed: " + error;

    std::vector<float> block(kChannels * kChunkFrames);
    bool failed = false;
    for (long done = 0; done < kFrames && !failed; done += kChunkFrames) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>((done * 7 + static_cast<long>(i)) % 65536 - 32768);
        failed = !sfWrite(sf, kChunkFrames, block.data(), kChunkFrames, &error);
        if (failed && error.empty()) return "a write failed without a text";
    }
    const bool complete = limit >= kFileBytes;
    if (failed && complete) return "a write failed: " + error;
    if (failed && limit % 2 == 1) {
        sfDiscard(sf);
    } else if (sfClose(sf, &error)) {
        if (!complete)
            return "closing succeeded although only " + std::to_string(limit) + " of " +
                   std::to_string(kFileBytes) + " bytes fitted";
    } else {
        if (complete) return "closing failed: " + error;
        if (error.empty()) return "closing failed without a text";
    }
    if (complete) {
        return std::filesystem::file_size(path) == kFileBytes ? "" : "the file is incomplete";
    }
    return fixtures::exists(path) ? "a failed file was left behind" : "";
}

TEST(WriteFaults, ShortWritesFailWithATextAndLeaveNothing) {
    reliability::haruModule(); // mapped once, before the children fork
    fixtures::TempDir dir;
    std::vector<unsigned long> limits;
    for (unsigned long n = 0; n <= 300; ++n)
        limits.push_back(n);
    for (unsigned long n : {1000ul, 256 + kWriteBuffer - 1, 256 + kWriteBuffer,
                            256 + kWriteBuffer + 1, kFileBytes - 1, kFileBytes, kFileBytes + 1})
        limits.push_back(n);
    for (unsigned long limit : limits) {
        const std::string path = dir.file("limit-" + std::to_string(limit) + ".dat");
        EXPECT_EQ(reliability::inChild([&] { return writeUnderLimit(path, limit); }), "")
            << "limit " << limit;
    }
    std::printf("[ sweep    ] write faults: %zu file size limits\n", limits.size());
    RecordProperty("cases", static_cast<int>(limits.size()));
}

// Runs the tool with its output under the limit; returns its exit status, or -1 when it did not
// exit. What it printed goes to `log`.
int runTool(const std::vector<std::string>& args, unsigned long limit, const std::string& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // The tool handles SIGXFSZ itself; the limit alone is what a user's shell would set.
        // ThreadSanitizer's runtime writes a file of its own before the tool's main runs, which a
        // limit of 0 would end with the signal: such builds ignore it from the start.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
        std::signal(SIGXFSZ, SIG_IGN);
#endif
#endif
        const rlimit fileSize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(HARU_TOOL_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(WriteFaults, ConvertUnderALimitExitsOneAndLeavesNothing) {
    if (!fixtures::exists(HARU_TOOL_PATH)) GTEST_SKIP() << "the haru tool is not built";
    fixtures::TempDir dir, logs;
    Bytes dat = fixtures::birHeader("103 045:12:34:56:78", 1, 8000, 2);
    for (unsigned i = 0; i < 20000; ++i)
        fixtures::appendBigEndian(dat, {static_cast<uint16_t>(i * 613)});
    const std::string datIn = dir.file("in.dat"), wavIn = dir.file("in.wav");
    fixtures::writeFile(datIn, dat);
    const std::string log = logs.file("haru.log");
    ASSERT_EQ(runTool({"haru", "convert", "-q", datIn, wavIn}, RLIM_INFINITY, log), 0)
        << textOf(fixtures::readFile(log));
    const Bytes wav = fixtures::readFile(wavIn);
    const std::set<std::string> before = namesIn(dir.path());

    size_t cases = 0;
    for (const auto& [in, out, bytes] : {std::tuple{datIn, dir.file("out.wav"), dat},
                                         std::tuple{wavIn, dir.file("out.dat"), wav}}) {
        for (unsigned long limit : {0ul, 1ul, 44ul, 255ul, 256ul, 4096ul, 40000ul}) {
            const int status = runTool({"haru", "convert", "-q", in, out}, limit, log);
            const std::string context = in + " -> " + out + " under " + std::to_string(limit) +
                                        " bytes: " + textOf(fixtures::readFile(log));
            EXPECT_EQ(status, 1) << context;
            EXPECT_FALSE(fixtures::exists(out)) << context;
            EXPECT_EQ(namesIn(dir.path()), before) << context;
            EXPECT_EQ(fixtures::readFile(in), bytes) << context;
            ++cases;
        }
    }
    std::printf("[ sweep    ] convert under limits: %zu cases\n", cases);
}

} // namespace
