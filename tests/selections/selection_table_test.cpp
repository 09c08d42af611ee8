// Selections over a deployment's file list as Raven counts it: the gaps between files are not
// counted, the beginning is named by its file and offset, and a table made so (by haru or by
// Raven, with a row per view) comes back as the same UTC times.
#include "selections/file_list_times.h"
#include "selections/selection_table.h"

#include <gtest/gtest.h>

namespace {

constexpr double kT0 = 1045180800.0; // 2003-02-14 00:00:00 UTC

// Makes a file without any samples behind it: placing times needs only its start, rate and number
// of frames. 600 seconds are 1200000 frames at 2000 Hz.
haru::Member member(const char* path, double start, double seconds) {
    haru::Member m;
    m.path = path;
    m.facts.startTime = kT0 + start;
    m.facts.sampleRate = 2000;
    m.facts.channels = 1;
    m.facts.frames = uint64_t(seconds * 2000);
    return m;
}

// 0-600 s, 600-1200 s (continuous), a gap, 1500-2100 s.
haru::Deployment threeFiles() {
    // The files hold 1800 seconds in all. The gap from 1200 to 1500 s is not counted, so in the
    // third file the list time is 300 s behind the time since kT0.
    return haru::Deployment({member("d/DEPLOY.001", 0, 600), member("d/DEPLOY.002", 600, 600),
                             member("d/DEPLOY.003", 1500, 600)},
                            {}, "/data");
}

TEST(FileListTimes, CountTheFilesOneAfterAnotherWithoutTheGaps) {
    const haru::Deployment d = threeFiles();
    const haru::FileListTimes times(d);
    // A time in no file moves to the nearest edge that suits it: at 1300 s a beginning goes to the
    // start of the third file and an ending to the end of the second. Both are 1200 s in the list,
    // so only member and offset tell them apart. Times before the first file or after the last are
    // held at 0 and 1800.
    const struct {
        double time;
        bool ending;
        size_t member;
        double offset, list;
    } cases[] = {
        {kT0 + 10, false, 0, 10, 10},     {kT0 + 610, false, 1, 10, 610},
        {kT0 + 1510, false, 2, 10, 1210}, {kT0 + 1300, false, 2, 0, 1200}, // in the gap
        {kT0 + 1300, true, 1, 600, 1200}, {kT0 - 5, false, 0, 0, 0},
        {kT0 + 9999, true, 2, 600, 1800},
    };
    for (const auto& c : cases) {
        const haru::FileListTimes::Place p = times.placeOf(c.time, c.ending);
        EXPECT_EQ(p.member, c.member) << c.time - kT0;
        EXPECT_NEAR(p.fileOffset, c.offset, 1e-6) << c.time - kT0;
        EXPECT_NEAR(p.listSeconds, c.list, 1e-6) << c.time - kT0;
    }
    // The way back: 1210 s is 10 s past the 1200 s of the first two files, so it lies 10 s into
    // the third. Beyond 1800 s there is no file and no time.
    EXPECT_NEAR(*times.timeOfListSeconds(1210), kT0 + 1510, 1e-6);
    EXPECT_FALSE(times.timeOfListSeconds(1800.5));
    // A file is found by its bare name, as a table gives it, or by its path in the deployment.
    EXPECT_NEAR(*times.timeInFile("DEPLOY.003", 10), kT0 + 1510, 1e-6);
    EXPECT_NEAR(*times.timeInFile("d/DEPLOY.003", 10), kT0 + 1510, 1e-6);
    EXPECT_FALSE(times.timeInFile("DEPLOY.009", 10));
}

TEST(SelectionTables, ComeBackAsTheSameSelections) {
    const haru::Deployment d = threeFiles();
    haru::Selection s;
    // The beginning is 10.25 s into the third file: 1210.25 in the list, and 00:25:10.250 by the
    // clock, which does count the gap.
    s.begin = kT0 + 1510.25;
    s.end = kT0 + 1512.75;
    s.lowFreq = 15;
    s.highFreq = 30;
    s.channel = 1;
    s.annotation = "fin 20 Hz";
    s.extra = {{"Score", "0.8"}};
    const haru::RavenTable table = haru::ravenTableOf({s}, d);
    EXPECT_EQ(haru::ravenTableText(table),
              "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tLow Freq (Hz)\tHigh Freq "
              "(Hz)\tBegin Date\tBegin Clock Time\tBegin File\tFile Offset (s)\tAnnotation\tScore\n"
              "1\tSpectrogram 1\t1\t1210.250000\t1212.750000\t15.000\t30.000\t2003/02/14\t00:25:10."
              "250\tDEPLOY.003\t10.250000\tfin 20 Hz\t0.8\n");
    std::vector<haru::Selection> back;
    std::string error;
    ASSERT_TRUE(haru::selectionsOfRavenTable(table, d, &back, &error)) << error;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NEAR(back[0].begin, s.begin, 1e-6);
    EXPECT_NEAR(back[0].end, s.end, 1e-6);
    EXPECT_EQ(back[0].annotation, s.annotation);
    EXPECT_EQ(back[0].extra, s.extra);
}

TEST(SelectionTables, TablesRavenMadeOverTheFilesArePlaced) {
    const haru::Deployment d = threeFiles();
    haru::RavenTable table;
    std::string error;
    // This table names no file, offset or date, so the list times alone have to place its
    // selections.
    ASSERT_TRUE(haru::parseRavenTable(
        "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tLow Freq (Hz)\tHigh Freq "
        "(Hz)\tAnnotation\n"
        "1\tWaveform 1\t1\t1210\t1212\t\t\tA\n"
        "1\tSpectrogram 1\t1\t1210\t1212\t15\t30\tA\n"
        "2\tSpectrogram 1\t1\t5\t6\t\t\tB\n",
        &table, &error))
        << error;
    std::vector<haru::Selection> placed;
    ASSERT_TRUE(haru::selectionsOfRavenTable(table, d, &placed, &error)) << error;
    // The two views of selection 1 make one selection, with the spectrogram's 15 to 30 Hz.
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_NEAR(placed[0].begin, kT0 + 1510, 1e-6) << "past the gap, which the list skips";
    EXPECT_NEAR(placed[0].end, kT0 + 1512, 1e-6);
    EXPECT_EQ(placed[0].lowFreq, 15);
    // Selection 2 has no frequencies, so it gets the whole band: from 0 up to 1000 Hz for files of
    // 2000 samples a second.
    EXPECT_EQ(placed[1].lowFreq, 0);
    EXPECT_EQ(placed[1].highFreq, 1000) << "half the rate where the table gives none";

    ASSERT_TRUE(haru::parseRavenTable("Selection\tBegin Time (s)\tEnd Time (s)\n7\t5000\t5001\n",
                                      &table, &error));
    // 5000 s is past the 1800 s of the list. Such a beginning is refused and not held at the end
    // of the last file, as placeOf() would do.
    EXPECT_FALSE(haru::selectionsOfRavenTable(table, d, &placed, &error));
    EXPECT_EQ(error, "Selection 7: its beginning lies in none of the deployment's files (by "
                     "'Begin File' and 'File Offset (s)', 'Begin Time (s)' or 'Begin Date' and "
                     "'Begin Clock Time').");
}

} // namespace
