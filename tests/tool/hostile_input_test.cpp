// The tool on what users and other programs hand it: names that are not UTF-8, absurd numbers,
// files without extensions, recordings too long for a format, interruptions.
#include "run_tool.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using fixtures::Bytes;
using tooltest::haru;

// Runs the haru program on awkward input and checks its exit status, its messages and what it
// leaves on disk. Each test starts with a temporary directory holding one small valid recording,
// and adds broken, special or very large files beside it. Status 2 marks a command line refused as
// wrong, status 1 input that could not be processed. Because the directory starts with a single
// entry, counting entries reveals an output or temporary file, and the two interruption tests also
// use that count to time their signals.
class HostileInput : public ::testing::Test {
  protected:
    void SetUp() override { fixtures::writeFile(birPath, fixtures::shortBirFile()); }
    // The iterator does not descend, so a subdirectory would count as one entry. Tests that
    // compare against fixed counts must include rec.dat from SetUp.
    size_t entries() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                 std::filesystem::directory_iterator()));
    }
    fixtures::TempDir dir;
    // Must stay below dir: members are initialised in declaration order, and this initialiser
    // calls dir.file().
    const std::string birPath = dir.file("rec.dat");
};

TEST_F(HostileInput, NamesThatAreNotUtf8) {
    // The dot ends the hex escape. A hex digit directly after \xff would be read as part of it.
    const std::string odd = dir.file("bad\xff.dat");
    std::filesystem::copy_file(birPath, odd);
    // The second file is never created, so the status is 1, yet both names must still produce a
    // line of output.
    const auto info = haru({"info", "--json", odd, dir.file("gone\xfe.dat")});
    EXPECT_EQ(info.status, 1) << info.err;
    std::istringstream lines(info.out);
    std::string line;
    int objects = 0;
    while (std::getline(lines, line)) {
        // accept() also rejects strings that are not valid UTF-8, so a raw 0xff or 0xfe byte
        // copied into the output would fail here.
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
        ++objects;
    }
    EXPECT_EQ(objects, 2);
    const auto picture = haru({"spectrogram", "-q", "--fft", "16", odd, "-o", dir.file("p.png")});
    EXPECT_EQ(picture.status, 0) << picture.err;
}

TEST_F(HostileInput, AbsurdNumbersAreUsageErrors) {
    // The values sit at or beyond integer limits: 4294967295 is the largest 32-bit unsigned
    // number, -9223372036854775808 the smallest 64-bit signed one, and twenty nines fit no 64-bit
    // integer. In each case args[2] is the value under test, which the failure message prints.
    const std::vector<std::vector<std::string>> cases = {
        {"dump", "--channels", "1-4294967295", birPath},
        {"dump", "--channels", "70000", birPath},
        {"convert", "--start-time", "-9223372036854775808", birPath, dir.file("x.wav")},
        {"convert", "--start-time", "99999999999999999999", birPath, dir.file("x.wav")},
    };
    for (const auto& args : cases) {
        const auto run = haru(args);
        EXPECT_EQ(run.status, 2) << args[2] << ": " << run.err;
    }
    // 1e300 is a valid double, so it passes as a number and fails only against the recording's
    // length: status 1, not 2.
    const auto far = haru({"spectrogram", "--start", "1e300", birPath, "-o", dir.file("x.png")});
    EXPECT_EQ(far.status, 1);
    EXPECT_NE(far.err.find("1e+300 s after the recording's start"), std::string::npos) << far.err;
}

// What is no regular file is refused before any open that could wait for ever (a named pipe
// without a writer), and damage that shows in a file's size is named as such, by every command
// that reads a recording.
TEST_F(HostileInput, OnlyRegularFilesAreReadAndDamageIsNamed) {
    const std::string fifo = dir.file("fifo.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.file("socket.dat");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for a terminating zero, which the zero-initialised address
    // supplies after the copied path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is enough to create the socket's directory entry; nothing has to listen on it.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fixtures::writeFile(dir.file("empty.dat"), {});
    Bytes cut = fixtures::shortBirFile();
    cut.resize(100);
    fixtures::writeFile(dir.file("cut.dat"), cut);
    Bytes tag = fixtures::tagHeader("H0145N125W", "99 045:12:34:56:78");
    tag.resize(47);
    fixtures::writeFile(dir.file("tag.001"), tag);

    const std::vector<std::pair<std::string, std::string>> files = {
        {fifo, "not a regular file"},
        {socketPath, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir.file("empty.dat"), "the file is empty"},
        {dir.file("cut.dat"), "the header is cut short: 100 of 256 bytes"},
        {dir.file("tag.001"), "the header is cut short: 47 of 256 bytes"},
    };
    // Without a time limit, a command that waited on the pipe or read /dev/zero to its end would
    // hang the test instead of failing it.
    tooltest::RunOptions bounded;
    bounded.timeoutSeconds = 20;
    for (const auto& [file, text] : files) {
        const std::vector<std::vector<std::string>> commands = {
            {"info", file},
            {"dump", file},
            {"spectrogram", "-q", file, "-o", dir.file("x.png")},
            {"convert", "-q", file, dir.file("x.wav")},
        };
        // Six files times four commands give 24 runs, each expected to fail with the same wording
        // for the same file.
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0] + " " + file);
            const auto run = haru(args, bounded);
            EXPECT_EQ(run.status, 1) << run.err;
            // The whole of stderr is compared, so a second message or a different prefix fails
            // too.
            EXPECT_EQ(run.err, "haru: " + file + ": " + text + "\n");
            EXPECT_FALSE(fixtures::exists(dir.file("x.png")) ||
                         fixtures::exists(dir.file("x.wav")));
        }
    }
    const auto json = haru({"info", "--json", fifo}, bounded);
    // With --json the error goes to stdout as an object. The path is pasted in unescaped, which
    // holds as long as the temporary path has no character that JSON must escape.
    EXPECT_EQ(json.out, "{\"file\":\"" + fifo + "\",\"error\":\"not a regular file\"}\n");
    // One unreadable argument is enough for status 1, even though the other one is a valid
    // recording.
    const auto timeline = haru({"timeline", "--no-catalog", fifo, birPath}, bounded);
    EXPECT_EQ(timeline.status, 1);
    EXPECT_NE(timeline.err.find("haru: " + fifo + ": not a regular file\n"), std::string::npos)
        << timeline.err;
    // In a directory, a named pipe is listed where a recording's name would make it a member.
    fixtures::TempDir deployment;
    std::filesystem::copy_file(birPath, deployment.file("DEPLOY.001"));
    ASSERT_EQ(::mkfifo(deployment.file("DEPLOY.002").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(deployment.file("notes").c_str(), 0600), 0);
    const auto listed = haru({"timeline", "--no-catalog", deployment.path()}, bounded);
    EXPECT_EQ(listed.status, 1);
    // Equality with this single line also proves that the pipe called notes is not mentioned.
    EXPECT_EQ(listed.err, "haru: " + deployment.file("DEPLOY.002") + ": not a regular file\n");
    ::close(listening);
}

// A recording whose header is whole and that holds no sample is said to be so by the pictures;
// among other recordings it is passed over.
TEST_F(HostileInput, ARecordingWithoutSamplesIsSaidToHoldNone) {
    const std::string empty = dir.file("EMPTY.001");
    // Only the header is written. It gives a valid start, channel count and rate, so the missing
    // samples are the one thing left to report.
    fixtures::writeFile(empty, fixtures::birHeader("103 045:12:34:56:78", 1, 1000, 2));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"spectrogram", "-q", empty, "-o", dir.file("s.png")},
             {"ltsa", "-q", "--no-catalog", empty, "-o", dir.file("l.png")}}) {
        const auto run = haru(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.err, "haru: " + empty + ": the recording holds no samples\n") << args[0];
    }
    fixtures::TempDir deployment;
    // This recording starts ten seconds before the empty one. Its 10000 samples at 1000 Hz last
    // exactly those ten seconds, so the empty recording begins where this one ends.
    Bytes recording = fixtures::birHeader("103 045:12:34:46:78", 1, 1000, 2);
    for (int i = 0; i < 10000; ++i)
        fixtures::appendBigEndian(recording, {static_cast<uint16_t>(32768 + (i * 7919) % 4000)});
    fixtures::writeFile(deployment.file("DEPLOY.001"), recording);
    std::filesystem::copy_file(empty, deployment.file("DEPLOY.002"));
    const auto ltsa =
        haru({"ltsa", "-q", "--no-catalog", deployment.path(), "-o", dir.file("l.png")});
    // The same empty recording that fails alone must not make a whole deployment fail.
    EXPECT_EQ(ltsa.status, 0) << ltsa.err;
}

// A header that gives no usable rate is refused in words a person writes.
TEST_F(HostileInput, ARateOfZeroIsRefusedInPlainNumbers) {
    fixtures::writeFile(dir.file("still.dat"), fixtures::birHeader("103 045:12:34:56:78", 1, 0, 2));
    const auto run = haru({"info", dir.file("still.dat")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find(": The file's header gives a sample rate of 0 Hz; it must be above 0.\n"),
        std::string::npos)
        << run.err;
}

TEST_F(HostileInput, HaruFilesWithoutExtensionsConvertBothWays) {
    const std::string bare = dir.file("recording");
    std::filesystem::copy_file(birPath, bare);
    EXPECT_EQ(haru({"convert", "-q", bare, dir.file("a.wav")}).status, 0);
    const auto run = haru({"convert", "-q", bare, dir.file("b.dat")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The four samples of the fixture, one per line, show that the values survived and not just
    // that a file was written.
    EXPECT_EQ(haru({"dump", dir.file("b.dat")}).out, "-32768\n0\n32767\n7232\n");
}

// A sparse recording of more than 4 GiB of samples: WAV cannot count it, and the tool says so
// before writing anything.
TEST_F(HostileInput, RecordingsTooLongForWavAreRefused) {
    const std::string big = dir.file("big.dat");
    fixtures::writeFile(big, fixtures::birHeader("103 045:12:34:56:78", 1, 8000, 2));
    // Growing the file this way stores no sample data on file systems with sparse files. The
    // samples come to 2^32 + 64 bytes, just past what a 32-bit size field can count; off_t{1}
    // makes the shift happen in the wider type.
    if (::truncate(big.c_str(), 256 + (off_t{1} << 32) + 64) != 0)
        GTEST_SKIP() << "no sparse files";
    const auto run = haru({"convert", "-q", big, dir.file("big.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(".w64, .rf64 or .caf"), std::string::npos) << run.err;
    EXPECT_EQ(entries(), 2u); // rec.dat and big.dat: no output, no temporary file
}

// An interrupted conversion removes its temporary output.
TEST_F(HostileInput, InterruptedConversionLeavesNothing) {
    const std::string big = dir.file("long.dat");
    fixtures::writeFile(big, fixtures::birHeader("103 045:12:34:56:78", 2, 8000, 2));
    // 2^31 bytes at 4 bytes a frame are 536870912 frames, over 18 hours at 8000 Hz, so that the
    // conversion is still running when the signal arrives.
    if (::truncate(big.c_str(), 256 + (off_t{1} << 31)) != 0) GTEST_SKIP() << "no sparse files";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must not return into the test framework: it either becomes the tool or leaves
    // through _exit, which skips the exit handlers and destructors inherited from the parent.
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execl(HARU_TOOL, "haru", "convert", "-q", big.c_str(), dir.file("long.flac").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the temporary output exists, then interrupt.
    for (int i = 0; i < 500 && entries() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(entries(), 3u) << "the conversion never started its output";
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The tool has to end by the signal itself, not by an ordinary exit code, so that its parent
    // can see the interruption. A conversion that had already finished would exit normally and
    // fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
        << "the conversion finished before it was interrupted";
    EXPECT_EQ(entries(), 2u);
}

// A conversion killed outright leaves its temporary file; the next run that writes into the
// directory removes it.
TEST_F(HostileInput, WhatAKilledRunLeftIsRemovedByTheNextOne) {
    const std::string big = dir.file("long.dat");
    fixtures::writeFile(big, fixtures::birHeader("103 045:12:34:56:78", 2, 8000, 2));
    if (::truncate(big.c_str(), 256 + (off_t{1} << 31)) != 0) GTEST_SKIP() << "no sparse files";
    const auto started = tooltest::start({"convert", "-q", big, dir.file("long.flac")});
    // The kill must come after the temporary file appears, or there would be nothing left over for
    // the next run to remove.
    for (int i = 0; i < 500 && entries() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(entries(), 3u) << "the conversion never started its output";
    ::kill(started.pid, SIGKILL);
    const auto killed = tooltest::finish(started);
    EXPECT_EQ(killed.status, -1);
    // SIGKILL cannot be caught, so the third entry has to remain. This also confirms the
    // precondition for the next step.
    EXPECT_EQ(entries(), 3u) << "a killed run cleans nothing up";
    // Converts a different input to a different name in the same directory, so the cleanup cannot
    // come from overwriting the same output.
    const auto next = haru({"convert", "-q", birPath, dir.file("rec.wav")});
    EXPECT_EQ(next.status, 0) << next.err;
    // An exact list rules out both the leftover temporary file and a partial long.flac.
    EXPECT_EQ(fixtures::namesIn(dir.path()),
              (std::vector<std::string>{"long.dat", "rec.dat", "rec.wav"}));
}

} // namespace
