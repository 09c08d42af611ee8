// Temporary outputs that their writers abandoned (killed before they finished) are found and
// removed; those still being written, those of other machines, and every other file are left.
#include "recordings/output_file.h"
#include "recordings/temporary_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/fixtures.h"

namespace {

using Found = std::vector<std::pair<std::string, std::string>>; // (temporary, output)

class AbandonedTemporaries : public ::testing::Test {
  protected:
    Found found() {
        Found list;
        for (const haru::AbandonedTemporary& t : haru::abandonedTemporaries(dir.path(), report))
            list.emplace_back(t.path, t.output);
        return list;
    }

    fixtures::TempDir dir;
    std::vector<std::string> reports;
    haru::Reporter report = [this](const std::string& file, const std::string& text) {
        reports.push_back(file + ": " + text);
    };
};

// A process id that no process has: the kernel gives them below pid_max.
pid_t noProcess() {
    std::ifstream max("/proc/sys/kernel/pid_max");
    pid_t pid = 0;
    max >> pid;
    return pid;
}

TEST(TemporaryNames, SayWhichProcessWritesThem) {
    const std::string pattern = haru::temporaryPattern("/data/out/DEPLOY.001.wav");
    ASSERT_EQ(pattern.substr(0, 10), "/data/out/");
    const std::string name = pattern.substr(10, pattern.size() - 16) + "Ab3dE9";
    const auto parsed = haru::parseTemporaryName(name);
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(parsed->output, "DEPLOY.001.wav");
    EXPECT_EQ(parsed->machine, haru::machineTag());
    EXPECT_EQ(parsed->process, ::getpid());
    EXPECT_EQ(haru::machineTag().size(), 12u) << "this machine can be told";
    EXPECT_EQ(haru::temporaryPattern("rec.wav").substr(0, 10), "./.rec.wav");
    const std::string longest(NAME_MAX - 8, 'x'); // as long as ".NAME.XXXXXX" allows
    EXPECT_EQ(haru::temporaryPattern(longest), "./." + longest + ".XXXXXX");

    for (const char* other :
         {"rec.wav", ".rec.wav.backup", ".rec.wav.Ab3dE9", ".rec.wav.haru-",
          ".haru-0123456789ab-42-Ab3dE9", ".rec.wav.haru-0123456789ab-0-Ab3dE9",
          ".rec.wav.haru-0123456789ab--Ab3dE9", ".rec.wav.haru-0123456789xy-42-Ab3dE9",
          ".rec.wav.haru-0123456789a-42-Ab3dE9", ".rec.wav-0123456789ab-42-Ab3dE9"})
        EXPECT_FALSE(haru::parseTemporaryName(other)) << other;
}

// An output in progress is its own process's; once it is gone, so is its file.
TEST_F(AbandonedTemporaries, AnOutputInProgressIsNotAbandoned) {
    std::string error;
    auto output = haru::OutputFile::prepare("", dir.file("rec.wav"), false, &error);
    ASSERT_TRUE(output) << error;
    EXPECT_EQ(found(), Found{});
    EXPECT_FALSE(haru::removeAbandonedTemporary(output->temporaryPath(), report));
    EXPECT_TRUE(fixtures::exists(output->temporaryPath()));
    output.reset();
    EXPECT_EQ(fixtures::namesIn(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(reports, std::vector<std::string>{});
}

// The temporary file of a writer that was killed is found, with its output, as soon as the
// writer has ended (before its parent has reaped it), and removed.
TEST_F(AbandonedTemporaries, AKilledWritersFileIsFoundAndRemoved) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        auto output = haru::OutputFile::prepare("", dir.file("DEPLOY.001.wav"), false, &error);
        const char byte = output ? 1 : 0;
        [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(byte, 1) << "the child could not prepare its output";
    const std::vector<std::string> names = fixtures::namesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string temporary = dir.file(names[0]);
    EXPECT_EQ(found(), Found{}) << "a running writer's file";

    ::kill(child, SIGKILL);
    Found zombie;
    for (int i = 0; i < 500 && zombie.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zombie = found();
    }
    EXPECT_EQ(zombie, (Found{{temporary, dir.file("DEPLOY.001.wav")}}));
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(found(), (Found{{temporary, dir.file("DEPLOY.001.wav")}}));
    EXPECT_TRUE(haru::removeAbandonedTemporary(temporary, report));
    EXPECT_EQ(fixtures::namesIn(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(haru::removeAbandonedTemporary(temporary, report)) << "gone already";
    EXPECT_EQ(reports, std::vector<std::string>{});
}

// Only regular files named as this machine's temporaries, of processes that have ended, are
// taken: not those of other machines, nor directories or links that carry such a name.
TEST_F(AbandonedTemporaries, OnlyThisMachinesEndedWritersFilesAreTaken) {
    const std::string ended = std::string("-").append(std::to_string(noProcess())) + "-Ab3dE9";
    const std::string mine = ".rec.wav.haru-" + haru::machineTag() + ended;
    std::string other = haru::machineTag();
    other[0] = other[0] == '0' ? '1' : '0';
    const fixtures::Bytes bytes{1, 2, 3};
    for (const std::string& name :
         {mine, ".rec.wav.haru-" + other + ended, std::string("rec.wav"),
          ".rec.wav.haru-" + haru::machineTag() + "-1-Ab3dE9"}) // process 1 runs
        fixtures::writeFile(dir.file(name), bytes);
    std::filesystem::create_directory(dir.file(".dir.wav.haru-" + haru::machineTag() + ended));
    std::filesystem::create_symlink(dir.file("rec.wav"),
                                    dir.file(".link.wav.haru-" + haru::machineTag() + ended));

    EXPECT_EQ(found(), (Found{{dir.file(mine), dir.file("rec.wav")}}));
    const std::vector<std::string> before = fixtures::namesIn(dir.path());
    for (const std::string& name : before)
        EXPECT_EQ(haru::removeAbandonedTemporary(dir.file(name), report), name == mine) << name;
    EXPECT_EQ(fixtures::namesIn(dir.path()).size(), before.size() - 1);
    EXPECT_EQ(reports, std::vector<std::string>{});
}

// The first output prepared in a directory takes away what ended writers of this machine left
// there, and nothing else.
TEST_F(AbandonedTemporaries, TheNextOutputInTheDirectoryRemovesThem) {
    const std::string ended = std::string("-").append(std::to_string(noProcess())) + "-Ab3dE9";
    std::string other = haru::machineTag();
    other[0] = other[0] == '0' ? '1' : '0';
    const std::string mine = ".big.wav.haru-" + haru::machineTag() + ended;
    const std::vector<std::string> kept = {".big.wav.haru-" + other + ended, "notes.txt",
                                           ".rec.wav.haru-" + haru::machineTag() + "-1-Ab3dE9"};
    for (const std::string& name : kept)
        fixtures::writeFile(dir.file(name), {1});
    fixtures::writeFile(dir.file(mine), {1, 2, 3});
    std::string error;
    auto output = haru::OutputFile::prepare("", dir.file("next.wav"), false, &error);
    ASSERT_TRUE(output) << error;
    EXPECT_FALSE(fixtures::exists(dir.file(mine)));
    for (const std::string& name : kept)
        EXPECT_TRUE(fixtures::exists(dir.file(name))) << name;
}

TEST_F(AbandonedTemporaries, ADirectoryThatCannotBeListedIsReported) {
    EXPECT_EQ(haru::abandonedTemporaries(dir.file("missing"), report).size(), 0u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Cannot look for abandoned temporary files"), std::string::npos)
        << reports[0];
}

} // namespace
