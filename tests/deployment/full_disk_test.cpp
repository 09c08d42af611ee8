// Every writer on a disk that fills up: a report of what could not be written and why, exit
// status 1, and nothing at the outputs' names, no temporary file either. Each runs on a small
// tmpfs of the test's own, filled up to a few KiB before the run, where one can be mounted, and
// under a file size limit everywhere. (HDF5 under netCDF crashed in its exit handler after a
// failed day file on a full tmpfs.)
#include "generator.h"
#include "support/fixtures.h"
#include "support/small_file_system.h"
#include "tool/run_tool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

using namespace deploymenttest;

constexpr size_t kRoomLeft = 8 * 1024;

// Fills the file system at `path` until only about `room` bytes are free.
void fillUp(const std::string& path, size_t room) {
    const int fd = ::open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(64 * 1024, 'f');
    for (size_t size = block.size(); size >= 512; size /= 2)
        while (::write(fd, block.data(), size) == ssize_t(size)) {
        }
    const off_t full = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    // Give back the room asked for.
    ASSERT_EQ(::truncate((path + "/filler").c_str(), full > off_t(room) ? full - off_t(room) : 0),
              0);
}

class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        writeRecordings(data.path(),
                        {{"DEPLOY.001", 0, 2000, 1, 240000}, {"DEPLOY.002", 120, 2000, 1, 240000}});
    }
    // What every writer is asked to write, into `out` (a directory).
    std::vector<std::vector<std::string>> writers(const std::string& out) const {
        const std::string first = data.file("DEPLOY.001"), second = data.file("DEPLOY.002");
        return {
            {"convert", "-q", first, out + "/a.wav"},
            {"convert", "-q", first, out + "/a.dat"},
            {"convert", "-q", "--to", "flac", first, second, out + "/batch"},
            {"extract", "-q", "--no-catalog", "--from", "1045180800", "--to", "1045181040",
             data.path(), "-o", out + "/x.flac"},
            {"spectrogram", "-q", first, "-o", out + "/s.png"},
            {"ltsa", "-q", "--no-catalog", data.path(), "-o", out + "/l.svg"},
            {"levels", "-q", "--no-catalog", "-o", out + "/levels", data.path()},
            {"levels", "-q", "--no-catalog", "--percentiles", "-o", out + "/made", data.path()},
        };
    }
    void expectFailure(const tooltest::Run& r) {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.err.find("No space left on device") != std::string::npos ||
                    r.err.find("File too large") != std::string::npos)
            << r.err;
    }
    fixtures::TempDir data;
};

// The names found below `directory`, with their paths from it.
std::vector<std::string> tree(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        names.push_back(std::filesystem::relative(entry.path(), directory).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FullDisk, OnAFullFileSystemEveryWriterFailsCleanly) {
    fixtures::SmallFileSystem small(32 << 20);
    if (!small.ok()) GTEST_SKIP() << small.why();
    // The day files the percentiles are made from, in place before the disk fills.
    ASSERT_EQ(
        tooltest::haru({"levels", "-q", "--no-catalog", "-o", small.file("made"), data.path()})
            .status,
        0);
    for (const auto& args : writers(small.path())) {
        SCOPED_TRACE(args[0] + " " + args[args.size() - 1]);
        fillUp(small.path(), kRoomLeft);
        const std::vector<std::string> before = tree(small.path());
        expectFailure(tooltest::haru(args));
        EXPECT_EQ(tree(small.path()), before);
        std::filesystem::remove(small.file("filler"));
    }
    // The catalogue is a cache: the timeline is given without it, after saying why.
    fillUp(small.path(), kRoomLeft);
    const auto timeline =
        tooltest::haru({"timeline", "--catalog", small.file("cache/catalog.sqlite"), data.path()});
    EXPECT_EQ(timeline.status, 0) << timeline.err;
    EXPECT_NE(timeline.err.find("Going on without the catalogue."), std::string::npos)
        << timeline.err;
    EXPECT_FALSE(fixtures::exists(small.file("cache/catalog.sqlite")));
}

TEST_F(FullDisk, UnderAFileSizeLimitEveryWriterFailsCleanly) {
    fixtures::TempDir out;
    ASSERT_EQ(tooltest::haru({"levels", "-q", "--no-catalog", "-o", out.file("made"), data.path()})
                  .status,
              0);
    const std::vector<std::string> before = tree(out.path());
    for (const auto& args : writers(out.path())) {
        SCOPED_TRACE(args[0] + " " + args[args.size() - 1]);
        tooltest::RunOptions limited;
        limited.fileSizeLimit = kRoomLeft;
        expectFailure(tooltest::haru(args, limited));
        EXPECT_EQ(tree(out.path()), before);
    }
}

} // namespace
