// haru info, dump, formats and the exit statuses, on HaruII files built from bytes.
#include "haru_version.h"
#include "run_tool.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using fixtures::Bytes;
using tooltest::haru;

// Runs the haru program through tooltest::haru and checks its exit status, standard output and
// standard error. ToolTest writes two small recordings into a temporary directory before each of
// its tests, and those tests pass the paths on the command line. The ToolHelp and ToolModules
// tests need no recordings for their main checks and stand outside the fixture. Expected samples,
// times and messages are spelled out as literals, so a change in the tool's wording or number
// formatting shows up here as a failure.
constexpr char kDate[] = "103 045:12:34:56:78"; // 2003-02-14 12:34:56.78 UTC

class ToolTest : public ::testing::Test {
  protected:
    // Runs before each test on a fresh fixture object, so a test may add files to dir without
    // another test seeing them.
    void SetUp() override {
        // Two channels of 16-bit samples: the extremes, zero and a ramp.
        Bytes bir = fixtures::birHeader(kDate, 2, 8000, 2);
        // Samples are stored unsigned with 32768 as silence, so a dumped value is the stored one
        // minus 32768: 0 gives -32768, 65535 gives 32767, 40000 gives 7232. Eight values over two
        // channels make four frames, and the pairs here are the rows that dump prints.
        fixtures::appendBigEndian(bir, {0, 65535, 32768, 32769, 32767, 1, 40000, 100});
        fixtures::writeFile(birPath, bir);
        // A position tag east of 80 degrees west: one channel of bytes at 112 Hz.
        Bytes tag = fixtures::tagHeader("H0145N075W", "99Y045:01:02:03:45");
        // Byte samples come out scaled to 16 bits as (byte - 128) * 256, so these three give
        // -32768, 0 and 32512. The top value is therefore 32512 and not 32767.
        tag.insert(tag.end(), {0, 128, 255});
        fixtures::writeFile(tagPath, tag);
    }
    // Must be declared before the two paths: members are initialised in the order of declaration,
    // and both paths are made by calling dir.file.
    fixtures::TempDir dir;
    const std::string birPath = dir.file("two.dat");
    const std::string tagPath = dir.file("tag.dat");
};

TEST_F(ToolTest, InfoTextGivesEveryField) {
    const auto run = haru({"info", birPath});
    ASSERT_EQ(run.status, 0) << run.err;
    // The labels are matched together with their padding, so a changed column width in the text
    // output fails too. The duration is 4 frames / 8000 Hz = 0.0005 s.
    for (const char* expected :
         {"HaruII sound file format", "2003-02-14 12:34:56.78 UTC", "1045226096.78", "8000 Hz",
          "channels:    2", "sample size: 2 bytes", "data offset: 256", "frames:      4",
          "duration:    0.0005 s"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

TEST_F(ToolTest, InfoJsonHasExactlyTheKeysAndReadsBackExactly) {
    const auto run = haru({"info", "--json", birPath, tagPath});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // The keys in their order: the first ten as they always were, the new ones after them.
    const auto bir = nlohmann::ordered_json::parse(line);
    // An ordered_json keeps the keys as inserted, and the end time is the start plus 4 / 8000 s.
    // Those 0.0005 s vanish when end_time_utc is rounded to hundredths, so both UTC texts read
    // 56.78.
    const nlohmann::ordered_json expected = {{"file", birPath},
                                             {"format", "HaruII sound file format"},
                                             {"start_time", 1045226096.78},
                                             {"start_time_utc", "2003-02-14T12:34:56.78Z"},
                                             {"sample_rate", 8000.0},
                                             {"channels", 2},
                                             {"sample_size", 2},
                                             {"data_offset", 256},
                                             {"frames", 4},
                                             {"duration", 0.0005},
                                             {"end_time", 1045226096.78 + 0.0005},
                                             {"end_time_utc", "2003-02-14T12:34:56.78Z"},
                                             {"variant", "BIR"},
                                             {"position", nullptr},
                                             {"trailing_bytes", 0}};
    // Comparing the dumped texts checks key order and number form as well as values: 8000.0 and
    // 8000 would be equal as JSON numbers but differ as text.
    EXPECT_EQ(bir.dump(), expected.dump());
    ASSERT_TRUE(std::getline(lines, line));
    const auto tag = nlohmann::json::parse(line);
    EXPECT_EQ(tag["start_time_utc"], "1999-02-14T01:02:03.45Z");
    EXPECT_EQ(tag["sample_rate"], 112.0);
    EXPECT_EQ(tag["sample_size"], 1);
    EXPECT_EQ(tag["variant"], "position tag");
    // The extra parentheses around the object are needed because the preprocessor does not group
    // by braces and would split the macro's arguments at the commas. In the tag, 01 is the number,
    // 45N the latitude and 075W the longitude, which is negative for west.
    EXPECT_EQ(tag["position"],
              (nlohmann::json{
                  {"tag", "H0145N075W"}, {"tag_number", 1}, {"latitude", 45}, {"longitude", -75}}));
    // 3 / 112 is about 0.0268 s, which takes 03.45 to 03.4768, rounded to 03.48.
    EXPECT_EQ(tag["end_time_utc"], "1999-02-14T01:02:03.48Z"); // 3 frames at 112 Hz
    // Two inputs must give exactly two lines, one object each, with nothing after them.
    EXPECT_FALSE(std::getline(lines, line));
}

TEST_F(ToolTest, UnreadableFilesAmongGoodOnesAreReportedAndTheRestGoOn) {
    Bytes damaged(100, 0);
    // Copying four characters takes the terminating zero of the literal along. The file keeps a
    // recognisable start but stops at 100 bytes, well inside the 256-byte header, so it fails for
    // its length.
    std::copy_n("BIR", 4, damaged.begin()); // the date area is cut off
    fixtures::writeFile(dir.file("damaged.dat"), damaged);
    const std::string missing = dir.file("missing.dat");
    // A bad file stands before each good one, so stopping at the first failure would lose results.
    // The status is 1, yet there is still one object per input, in the order given.
    const auto run = haru({"info", "--json", missing, birPath, dir.file("damaged.dat"), tagPath});
    EXPECT_EQ(run.status, 1);
    std::istringstream lines(run.out);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);)
        objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0]["file"], missing);
    // A file that cannot be opened gets its name and one more member, without empty placeholders
    // for the fields that could not be read.
    EXPECT_EQ(objects[0].size(), 2u);
    EXPECT_EQ(objects[1]["frames"], 4);
    EXPECT_EQ(objects[2]["error"], "the header is cut short: 100 of 256 bytes");
    EXPECT_EQ(objects[3]["frames"], 3);
    EXPECT_NE(run.err.find("haru: " + missing + ": Cannot open the file"), std::string::npos);
    EXPECT_NE(run.err.find("haru: " + dir.file("damaged.dat") +
                           ": the header is cut short: 100 of 256 bytes\n"),
              std::string::npos);
}

TEST_F(ToolTest, DumpSeeksAndSelectsChannels) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // Covers the edges of the range and selection options. Frames count from 0 but channels from
    // 1, and "2,1" swaps the columns, so the order typed is the order printed. Starting at 4, just
    // past the last of four frames, succeeds with no output; ExitStatusesAndMessages shows that 5
    // is refused.
    const Case cases[] = {
        {{"dump", birPath}, "-32768 32767\n0 1\n-1 -32767\n7232 -32668\n"},
        {{"dump", "--start", "2", birPath}, "-1 -32767\n7232 -32668\n"},
        {{"dump", "--start", "1", "--frames", "2", "--channels", "2", birPath}, "1\n-32767\n"},
        {{"dump", "--channels", "2,1", "--frames", "1", birPath}, "32767 -32768\n"},
        {{"dump", "--start", "4", birPath}, ""},
        {{"dump", tagPath}, "-32768\n0\n32512\n"},
    };
    for (const Case& c : cases) {
        const auto run = haru(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.expected) << c.args[c.args.size() - 2];
    }
}

// The help a newcomer reads: the exit-status rule up front, and every option's value named in the
// tool's words (N, S, HZ, DB, PX, T, ...), never by the parser's C++ types.
TEST(ToolHelp, StatesTheExitRuleAndNamesValuesInTheToolsWords) {
    const auto top = haru({"--help"});
    ASSERT_EQ(top.status, 0);
    // The sentence is matched with its line breaks, so rewrapping the help text fails this check
    // even when the words stay the same.
    EXPECT_NE(top.out.find("Every command exits with 0 when everything asked for was done, 1 when "
                           "a file it\nneeded could not be read or written (the others are still "
                           "done), 2 for a usage\nerror."),
              std::string::npos)
        << top.out;
    for (const char* command : {"info", "dump", "formats", "convert", "spectrogram", "timeline",
                                "extract", "levels", "ltsa", "detect", "clips", "serve"}) {
        SCOPED_TRACE(command);
        const auto help = haru({command, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);) {
            // Looks just at lines that introduce an option; running text may contain such words
            // freely.
            if (!line.starts_with("  -")) continue;
            // These are the type names CLI11 prints by default, with the leading space that
            // separates them from the option. The ":{" catches the list of choices that
            // CLI::IsMember appends unless its description is emptied, as the --gaps option of
            // clips does.
            for (const char* type : {" FLOAT", " INT", " UINT", " TEXT", " SECONDS", ":{"})
                EXPECT_EQ(line.find(type), std::string::npos) << line;
        }
    }
}

TEST_F(ToolTest, ExitStatusesAndMessages) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err; // part of stderr
    };
    // Status 2 stands for a command line that is wrong in itself, status 1 for one that is well
    // formed but fails against the actual file. Thus "--channels 0" is 2, as no file could have
    // such a channel, while "--channels 3" is 1 because this file has just two.
    const Case cases[] = {
        {{}, 2, "haru: a command is required (see 'haru --help')"},
        {{"frobnicate"}, 2, "(see 'haru --help')"},
        {{"info"}, 2, "(see 'haru info --help')"},
        {{"dump", "--channels", "0", birPath}, 2, "(see 'haru dump --help')"},
        {{"dump", "--start", "x", birPath}, 2, "(see 'haru dump --help')"},
        {{"convert", birPath}, 2, "(see 'haru convert --help')"},
        {{"convert", "--start-time", "yesterday", "a.wav", "b.dat"}, 2, "--start-time"},
        {{"dump", "--channels", "3", birPath}, 1, "haru: " + birPath + ": There is no channel 3"},
        {{"dump", "--start", "5", birPath}, 1, "haru: " + birPath + ": "},
        {{"info", "--help"}, 0, ""},
        // Numbers out of range name the option and the range, in one line.
        {{"convert", "-j", "0", "--to", "wav", birPath, dir.path()},
         2,
         "haru: --jobs: '0' is not a whole number from 1 to 1024 (see 'haru convert --help')"},
        {{"convert", "-j", "abc", "--to", "wav", birPath, dir.path()},
         2,
         "--jobs: 'abc' is not a whole number from 1 to 1024"},
        {{"convert", "-j", "1.5", "--to", "wav", birPath, dir.path()}, 2, "--jobs: '1.5'"},
        {{"dump", "--frames", "-1", birPath},
         2,
         "--frames: '-1' is not a whole number of 0 or more"},
        {{"dump", "--start", "-1", birPath}, 2, "--start: '-1' is not a whole number of 0 or more"},
        {{"dump", "--start", "99999999999999999999", birPath},
         1,
         "haru: " + birPath +
             ": --start 99999999999999999999 lies past the end of the file, which has 4 frames: "
             "give a frame from 0 to 4.\n"},
        {{"spectrogram", "--width", "1e3", birPath, "-o", dir.file("x.png")},
         2,
         "--width: '1e3' is not a whole number from 64 to 8192"},
        {{"spectrogram", "--overlap", "abc", birPath, "-o", dir.file("x.png")},
         2,
         "--overlap: 'abc' is not a number from 0 to 0.95"},
        {{"spectrogram", "--max-db", "loud", birPath, "-o", dir.file("x.png")},
         2,
         "--max-db: 'loud' is not a number"},
        // Empty texts are refused, not taken as no time.
        {{"convert", "--start-time", "", birPath, dir.file("x.wav")},
         2,
         "--start-time: an empty text is not a time; give an ISO 8601 time"},
        {{"spectrogram", "--start", "", birPath, "-o", dir.file("x.png")}, 2, "--start ''"},
        // A directory as OUT points to --to.
        {{"convert", birPath, dir.path()},
         1,
         "haru: " + dir.path() +
             ": The output is a directory; to convert into it, give the "
             "format with --to (e.g. --to wav)."},
    };
    for (const Case& c : cases) {
        const auto run = haru(c.args);
        // The first case has no arguments at all, hence the test before args[0] is used in the
        // message.
        EXPECT_EQ(run.status, c.status) << (c.args.empty() ? "" : c.args[0]) << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // A usage error must stay a single short line, which keeps the parser from printing its
        // whole help or a range written out in full digits.
        if (c.status == 2) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
            EXPECT_LT(run.err.size(), 400u) << run.err; // no 300-digit ranges
        }
    }
}

// Global options stand before or after the command; each --module takes one path.
TEST_F(ToolTest, GlobalOptionsGoBeforeOrAfterTheCommand) {
    // The fourth case repeats --module between two recordings: if the option took more than one
    // path, it would swallow the recording that follows and fail to load it as a module.
    const std::vector<std::vector<std::string>> cases = {
        {"--module", HARU_MODULE_FILE, "info", birPath},
        {"info", "--module", HARU_MODULE_FILE, birPath},
        {"info", birPath, "--module", HARU_MODULE_FILE},
        {"info", "--module", HARU_MODULE_FILE, birPath, "--module", HARU_MODULE_FILE, tagPath},
        {"dump", "--module=" HARU_MODULE_FILE, birPath},
    };
    for (const auto& args : cases) {
        const auto run = haru(args);
        EXPECT_EQ(run.status, 0) << args[1] << ": " << run.err;
        EXPECT_NE(run.out.find(args[0] == "dump" ? "-32768 32767" : "HaruII"), std::string::npos);
    }
    // The path after --module is the module's; the files after it are files.
    const auto both = haru({"info", "--module", HARU_MODULE_FILE, birPath, tagPath});
    // A find result of 0 means the output begins with the first recording's path, so that file was
    // not taken for a second module.
    EXPECT_EQ(both.out.find(birPath + "\n"), 0u) << both.out;
    EXPECT_NE(both.out.find("\n" + tagPath + "\n"), std::string::npos) << both.out;
}

TEST(ToolModules, VersionListsTheLoadedModuleAndBadModulesAreReported) {
    const auto run = haru({"--version"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("haru " HARU_VERSION "\n"), 0u) << run.out;
    EXPECT_NE(run.out.find("haruii.so " HARU_VERSION "\n"), std::string::npos) << run.out;
    // Anywhere on the command line, without the arguments the command would need.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "--version"},
          {"levels", "--version"},
          {"extract", "--from", "--version"},
          {"convert", "--version", "--to", "flac"},
          {"timeline", "--version", "--module", HARU_MODULE_FILE}}) {
        const auto anywhere = haru(args);
        EXPECT_EQ(anywhere.status, 0) << args[0] << ": " << anywhere.err;
        EXPECT_EQ(anywhere.out, run.out) << args[0];
    }

    // The same module named again is mapped once; a file that is no module is a failure.
    fixtures::TempDir dir;
    // Two bytes cannot be a shared library, so loading this file fails. It is found through
    // HARU_MODULE_PATH, which names the directory, not the file.
    fixtures::writeFile(dir.file("broken.so"), {'n', 'o'});
    const auto more = haru({"--module", HARU_MODULE_FILE, "formats"},
                           {.environment = {"HARU_MODULE_PATH=" + dir.path()}});
    EXPECT_EQ(more.status, 1);
    EXPECT_NE(more.err.find("haru: " + dir.file("broken.so") + ": "), std::string::npos);
    // The first and last positions of the name differ as soon as the format is listed twice, which
    // would happen if naming the module again registered it again.
    EXPECT_EQ(more.out.find("HaruII"), more.out.rfind("HaruII")) << more.out;
}

} // namespace
