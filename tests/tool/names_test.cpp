// The names recordings come under (recorders on FAT cards, numbered files, names no type claims),
// the names batches give their outputs, standard output, and pictures whose format follows the
// name.
#include "run_tool.h"
#include "sound_reading.h"
#include "support/fixtures.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using fixtures::Bytes;
using tooltest::haru;

class Names : public ::testing::Test {
  protected:
    void SetUp() override { fixtures::writeFile(birPath, fixtures::shortBirFile()); }
    nlohmann::json info(const std::string& path) {
        const auto run = haru({"info", "--json", path});
        EXPECT_EQ(run.status, 0) << path << ": " << run.err;
        return nlohmann::json::parse(run.out.empty() ? "{}" : run.out);
    }
    fixtures::TempDir dir;
    const std::string birPath = dir.file("rec.dat");
    const std::string values = "-32768\n0\n32767\n7232\n";
};

// The host folds the extension to lower case before it asks the types; when no type claims the
// name and the bytes together, it asks again with the bytes alone.
TEST_F(Names, RecordingsAreReadUnderTheNamesTheyCarry) {
    const char* names[] = {
        "REC001.DAT", // a FAT card
        "rec001.Dat", "DEPLOY.001", "deploy.999",
        "x.bin",     // a name no type claims
        "x.wav",     // a HaruII file under a WAV name
        "x.DAT.bak", // a copy
        "recording", // no extension
    };
    for (const char* name : names) {
        std::filesystem::copy_file(birPath, dir.file(name));
        const auto json = info(dir.file(name));
        EXPECT_EQ(json["format"], "HaruII sound file format") << name;
        EXPECT_EQ(json["variant"], "BIR") << name;
        EXPECT_EQ(haru({"dump", dir.file(name)}).out, values) << name;
    }
}

TEST_F(Names, OutputsUnderUpperCaseAndNumberedNamesAreHaruII) {
    ASSERT_EQ(haru({"convert", "-q", birPath, dir.file("written.dat")}).status, 0);
    for (const char* name : {"out.DAT", "OUT.001", "Out.Dat", "x.0A1"}) {
        const auto run = haru({"convert", "-q", birPath, dir.file(name)});
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_EQ(fixtures::readFile(dir.file(name)), fixtures::readFile(dir.file("written.dat")))
            << name;
    }
}

TEST_F(Names, BatchesKeepNumberedExtensionsAndRefuseOnlyTrueCollisions) {
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    std::filesystem::create_directories(dir.file("out"));
    const std::vector<std::string> inputs = {"DEPLOY.001", "DEPLOY.002",   "a/rec.dat",
                                             "b/rec.dat",  "notes.v2.dat", "DEPLOY.001.dat"};
    std::vector<std::string> args = {"convert", "-q", "--to", "wav"};
    for (const std::string& input : inputs) {
        std::filesystem::copy_file(birPath, dir.file(input));
        args.push_back(dir.file(input));
    }
    args.push_back(dir.file("out"));
    const auto run = haru(args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(
        fixtures::namesIn(dir.file("out")),
        (std::vector<std::string>{"DEPLOY.001.wav", "DEPLOY.002.wav", "notes.v2.wav", "rec.wav"}));
    // Two true collisions: b/rec.dat with a/rec.dat, DEPLOY.001.dat with DEPLOY.001.
    EXPECT_NE(run.err.find("haru: " + dir.file("b/rec.dat") + ": Gives the same output name as " +
                           dir.file("a/rec.dat")),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("haru: " + dir.file("DEPLOY.001.dat") + ": Gives the same output name"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
}

// What goes to standard output with -: streamable formats, PNG pictures; never a file named "-".
TEST_F(Names, StandardOutputTakesWhatCanBeStreamed) {
    struct Case {
        std::vector<std::string> args;
        bool pipe;
        int status;
        std::string err;   // part of stderr
        std::string magic; // the output's first bytes
    };
    const Case cases[] = {
        {{"convert", "-q", "--to", "au", birPath, "-"}, true, 0, "cannot carry", ".snd"},
        {{"convert", "-q", "--to", "raw", birPath, "-"},
         true,
         0,
         "cannot carry",
         std::string("\x00\x80", 2)},
        {{"convert", "-q", "--to", "flac", birPath, "-"}, true, 0, "", "fLaC"},
        {{"convert", "-q", "--to", "wav", birPath, "-"}, false, 0, "", "RIFF"}, // into a file
        {{"convert", "-q", "--to", "wav", birPath, "-"},
         true,
         1,
         "cannot be written to a pipe",
         ""},
        {{"convert", "-q", "--to", "dat", birPath, "-"},
         true,
         1,
         "HaruII files are written to a file",
         ""},
        {{"convert", "-q", birPath, "-"}, true, 2, "give its format with --to", ""},
        {{"convert", "-q", "--to", "au", birPath, birPath, "-"},
         true,
         2,
         "standard output takes one input",
         ""},
        {{"spectrogram", "-q", "--fft", "16", birPath, "-o", "-"}, true, 0, "", "\x89PNG"},
        // A span of a deployment streams the same way, in the format --format gives.
        {{"extract", "-q", "--no-catalog", "--from", "1045226096", "--to", "1045226097", birPath,
          "-o", "-", "--format", "flac"},
         true,
         0,
         "",
         "fLaC"},
        {{"extract", "-q", "--no-catalog", "--from", "1045226096", "--to", "1045226097", birPath,
          "-o", "-", "--format", "wav"},
         true,
         1,
         "cannot be written to a pipe",
         ""},
        {{"extract", "-q", "--no-catalog", "--from", "1045226096", "--to", "1045226097", birPath,
          "-o", "-", "-f"},
         true,
         2,
         "- is standard output: give its format with --format (au, flac, ogg or raw)",
         ""},
        {{"extract", "-q", "--no-catalog", "--from", "1045226096", "--to", "1045226097", birPath,
          "-o", dir.file("x.wav"), "--format", "flac"},
         true,
         2,
         "--format gives the format of standard output (-o -)",
         ""},
        // What has to be a file or a directory refuses it.
        {{"levels", "-q", "--no-catalog", "-o", "-", birPath},
         true,
         2,
         "-o: - is standard output, which cannot hold day files",
         ""},
        {{"ltsa", "-q", "--no-catalog", "--netcdf", "-", birPath},
         true,
         2,
         "--netcdf: - is standard output, which cannot hold a netCDF file",
         ""},
    };
    for (const Case& c : cases) {
        const auto run =
            haru(c.args, {.fileSizeLimit = -1, .environment = {}, .stdoutIsPipe = c.pipe});
        const std::string what =
            c.args[0] + " " + c.args[c.args.size() - 3] + (c.pipe ? " into a pipe" : "");
        EXPECT_EQ(run.status, c.status) << what << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << what << ": " << run.err;
        EXPECT_EQ(run.out.substr(0, c.magic.size()), c.magic) << what;
        EXPECT_FALSE(fixtures::exists("-")) << what;
    }
    // The streamed AU holds the values.
    const auto au = haru({"convert", "-q", "--to", "au", birPath, "-"},
                         {.fileSizeLimit = -1, .environment = {}, .stdoutIsPipe = true});
    fixtures::writeFile(dir.file("piped.au"), Bytes(au.out.begin(), au.out.end()));
    EXPECT_EQ(haru({"dump", birPath}).out, values);
    EXPECT_EQ(tooltest::readWithSndfile(dir.file("piped.au")).frames,
              (std::vector<short>{-32768, 0, 32767, 7232}));
}

TEST_F(Names, PicturesTakeTheirFormatFromTheName) {
    struct Case {
        const char* name;
        int status;
        std::vector<std::string> contains; // in the picture, or in stderr when refused
    };
    const Case cases[] = {
        {"p.png", 0, {"\x89PNG"}},
        {"p.PNG", 0, {"\x89PNG"}},
        // The levels are an image shown without smoothing; text and axes are paths.
        {"p.svg", 0, {"<svg", "<image image-rendering=\"optimizeSpeed\"", "<path"}},
        {"p.pdf", 0, {"%PDF-", "/Interpolate false"}},
        {"p.jpg", 2, {dir.file("p.jpg") + "': write", ".png, .svg or .pdf"}},
        {"p", 2, {".png, .svg or .pdf"}},
        {"p.svgz", 2, {".png, .svg or .pdf"}},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file(c.name);
        const auto run = haru({"spectrogram", "-q", "--fft", "16", birPath, "-o", out});
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        if (c.status != 0) {
            EXPECT_FALSE(fixtures::exists(out)) << c.name;
            for (const std::string& text : c.contains)
                EXPECT_NE(run.err.find(text), std::string::npos) << c.name << ": " << run.err;
            continue;
        }
        const Bytes bytes = fixtures::readFile(out);
        const std::string picture(bytes.begin(), bytes.end());
        for (const std::string& text : c.contains)
            EXPECT_NE(picture.find(text), std::string::npos) << c.name << ": " << text;
        std::filesystem::remove(out);
    }
}

} // namespace
