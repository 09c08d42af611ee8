// Raven selection tables: tables as Raven writes them (a row per view, measurement columns, empty
// cells, CR LF), columns in any order, extra columns kept through a round trip, and the texts of
// tables that cannot be read.
#include "selections/raven_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

using haru::RavenColumn;
using haru::RavenRow;
using haru::RavenTable;

// Parses a text that the test expects to be good. The ASSERT macros need a function that returns
// nothing, so a failure is only recorded here and the table is returned all the same; callers
// check the row count before they index the rows.
RavenTable parsedTable(const std::string& text) {
    RavenTable table;
    std::string error;
    EXPECT_TRUE(haru::parseRavenTable(text, &table, &error)) << error;
    return table;
}

// Two selections in two views each, with measurements Raven leaves empty in the waveform view,
// saved on Windows (byte order mark, CR LF).
const char* const kRavenPro = "\xef\xbb\xbf"
                              "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tLow Freq "
                              "(Hz)\tHigh Freq (Hz)\tDelta Time (s)\tAvg Power Density (dB "
                              "FS/Hz)\tAnnotation\r\n"
                              "1\tWaveform 1\t1\t6.709509878\t15.096397225\t1739.012\t3798.813\t8."
                              "3869\t\tmoan\r\n"
                              "1\tSpectrogram 1\t1\t6.709509878\t15.096397225\t1739.012\t3798."
                              "813\t8.3869\t-75.87\tmoan\r\n"
                              "2\tWaveform 1\t2\t29.383026016\t40.257059266\t\t\t10.8740\t\t\r\n"
                              "2\tSpectrogram 1\t2\t29.383026016\t40.257059266\t15.5\t4136.485\t10."
                              "8740\t-75.64\t\r\n"
                              "\r\n";

TEST(RavenTables, ReadAsRavenWritesThem) {
    const RavenTable table = parsedTable(kRavenPro);
    // Four lines hold cells; the blank line at the end makes no row.
    ASSERT_EQ(table.rows.size(), 4u);
    // If the byte order mark were left on the first name, 'Selection' would not be recognised and
    // would turn up among these extra columns.
    EXPECT_EQ(table.extraColumns,
              (std::vector<std::string>{"Delta Time (s)", "Avg Power Density (dB FS/Hz)"}));
    // Row 1 is the spectrogram view of the first selection; row 0, its waveform view, has an empty
    // power density.
    const RavenRow& first = table.rows[1];
    EXPECT_EQ(first.selection, 1);
    EXPECT_EQ(first.view, "Spectrogram 1");
    EXPECT_EQ(first.channel, 1u);
    EXPECT_DOUBLE_EQ(*first.beginTime, 6.709509878);
    EXPECT_DOUBLE_EQ(*first.endTime, 15.096397225);
    EXPECT_DOUBLE_EQ(*first.lowFreq, 1739.012);
    EXPECT_DOUBLE_EQ(*first.highFreq, 3798.813);
    EXPECT_EQ(first.annotation, "moan");
    // A row's extra cells stand in the order of extraColumns, so a cell is matched to its name by
    // index.
    EXPECT_EQ(first.extra, (std::vector<std::string>{"8.3869", "-75.87"}));
    EXPECT_FALSE(table.rows[2].lowFreq) << "an empty cell is a number not given";
    EXPECT_EQ(table.rows[2].annotation, "");

    // The four rows become one per selection number, and the spectrogram view is taken although
    // the waveform row comes first. For selection 2 this matters: the waveform row has no
    // frequencies, the spectrogram row has 15.5 Hz.
    const std::vector<RavenRow> selections = haru::ravenSelections(table);
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[0].view, "Spectrogram 1");
    EXPECT_EQ(selections[1].view, "Spectrogram 1");
    EXPECT_DOUBLE_EQ(*selections[1].lowFreq, 15.5) << "the spectrogram's row, not the first";
}

TEST(RavenTables, ColumnsInAnyOrderAndExtraColumnsSurviveARoundTrip) {
    // Column names are matched without regard to case or blanks at the end, so 'begin time (S) '
    // is the begin time. The second row stops after 4 of the 7 cells, which leaves out its file,
    // offset and score.
    const std::string text =
        "Species\tEnd Time (s)\tbegin time (S) \tAnnotation\tBegin File\tFile Offset (s)\tScore\n"
        "Eubalaena\t12.5\t10,25\tup call\tDEPLOY.003\t0.25\t0.91\n"
        "\t3\t1\t  two  blanks \n";
    const RavenTable table = parsedTable(text);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.extraColumns, (std::vector<std::string>{"Species", "Score"}));
    EXPECT_DOUBLE_EQ(*table.rows[0].beginTime, 10.25) << "a comma for the decimal point";
    EXPECT_EQ(table.rows[0].beginFile, "DEPLOY.003");
    EXPECT_EQ(table.rows[1].annotation, "  two  blanks ") << "a label keeps its blanks";
    EXPECT_EQ(table.rows[1].extra, (std::vector<std::string>{"", ""}))
        << "cells missing at the end of a line are empty";

    const std::string written = haru::ravenTableText(table);
    // Without a choice of columns, all the known ones are written in a fixed order, also those the
    // table read did not have, and the extra columns follow.
    EXPECT_EQ(written.substr(0, written.find('\n')),
              "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tLow Freq (Hz)\tHigh Freq "
              "(Hz)\tBegin Date\tBegin Clock Time\tBegin File\tFile Offset (s)\tAnnotation\tSpecies"
              "\tScore");
    const RavenTable again = parsedTable(written);
    ASSERT_EQ(again.rows.size(), 2u);
    EXPECT_EQ(again.extraColumns, table.extraColumns);
    for (size_t i = 0; i < 2; ++i) {
        // Exact equality is fair here: numbers such as 10.25 and 12.5 lose nothing in the six
        // decimals the times are written with.
        EXPECT_EQ(again.rows[i].beginTime, table.rows[i].beginTime);
        EXPECT_EQ(again.rows[i].endTime, table.rows[i].endTime);
        EXPECT_EQ(again.rows[i].fileOffset, table.rows[i].fileOffset);
        EXPECT_EQ(again.rows[i].annotation, table.rows[i].annotation);
        EXPECT_EQ(again.rows[i].extra, table.rows[i].extra);
        EXPECT_FALSE(again.rows[i].lowFreq);
        // The written table has a 'Selection' column that the first text lacked. Its cells are
        // empty, so the number comes back as not given and not as 0.
        EXPECT_FALSE(again.rows[i].selection);
    }
}

TEST(RavenTables, WritesTheColumnsChosenAndOnlyTextTheFormatHolds) {
    RavenTable table;
    table.extraColumns = {"Score"};
    RavenRow row;
    row.selection = 7;
    row.channel = 2;
    row.beginTime = 1.0 / 3;
    row.lowFreq = 20;
    // A tab or line end inside a label would split the row. Each such character becomes one blank,
    // so the tab gives one blank and the CR LF gives two.
    row.annotation = "fin\twhale\r\nmaybe";
    row.extra = {"0.5"};
    table.rows.push_back(row);
    // The order of this list is the order of the columns written, and extra columns come after it
    // without being asked for. Times get six decimals and frequencies three; highFreq was not set,
    // so its cell stays empty.
    const RavenColumn columns[] = {RavenColumn::Annotation, RavenColumn::Selection,
                                   RavenColumn::BeginTime, RavenColumn::LowFreq,
                                   RavenColumn::HighFreq};
    EXPECT_EQ(haru::ravenTableText(table, columns),
              "Annotation\tSelection\tBegin Time (s)\tLow Freq (Hz)\tHigh Freq (Hz)\tScore\n"
              "fin whale  maybe\t7\t0.333333\t20.000\t\t0.5\n");
}

TEST(RavenTables, TablesThatCannotBeReadAreRefusedWithWhereAndWhy) {
    const std::string header = "Selection\tBegin Time (s)\tEnd Time (s)\tChannel\tLow Freq (Hz)\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "This is not a selection table: it has no header line."},
        {"\n\r\n", "This is not a selection table: it has no header line."},
        {"Selection\tBegin Time (s)\n1\t2\n",
         "This is not a selection table: its header line (line 1) has no 'End Time (s)' column."},
        {"Begin Time (s)\tEnd Time (s)\tbegin time (s)\n", "Line 1: the header names the column "
                                                           "'Begin Time (s)' twice."},
        {"Begin Time (s)\tEnd Time (s)\tScore\tScore\n",
         "Line 1: the header names the column 'Score' twice."},
        {header + "\n1\t1\t2\t1\tlow\n", "Line 3, column 'Low Freq (Hz)': 'low' is not a number."},
        {header + "1\t1\t2\t1\tnan\n", "Line 2, column 'Low Freq (Hz)': 'nan' is not a number."},
        {header + "1.5\t1\t2\t1\t3\n", "Line 2, column 'Selection': '1.5' is not a whole number."},
        {header + "1\t1\t2\t0\t3\n",
         "Line 2, column 'Channel': '0' is not a channel number from 1 to 65535."},
        {header + "1\t1\t2\t1\t3\t4\n", "Line 2 has 6 cells; the header names 5 columns."},
        {std::string("B\0e\0g\0", 6), "This is not a selection table: it holds NUL bytes, which "
                                      "text does not (a table saved as UTF-16?)."},
    };
    for (const auto& c : cases) {
        RavenTable table;
        std::string error;
        EXPECT_FALSE(haru::parseRavenTable(c.text, &table, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(RavenTables, ClockTimesToTheMillisecond) {
    // 1045180799.9996 is 0.4 ms before midnight and rounds up to it, so the date has to be taken
    // after rounding; otherwise the clock would read 00:00:00.000 on the 13th. Times before 1970
    // round down to their day: -0.25 is a quarter of a second before the end of 31 December 1969.
    const struct {
        double time;
        const char* date;
        const char* clock;
    } cases[] = {
        {1045226096.78, "2003/02/14", "12:34:56.780"},
        {1045180799.9996, "2003/02/14", "00:00:00.000"}, // the carry goes into the day
        {0, "1970/01/01", "00:00:00.000"},
        {-0.25, "1969/12/31", "23:59:59.750"},
    };
    for (const auto& c : cases) {
        const haru::RavenClock clock = haru::ravenClockOf(c.time);
        EXPECT_EQ(clock.date, c.date) << c.time;
        EXPECT_EQ(clock.clock, c.clock) << c.time;
        // Rounding to the millisecond moves a time by at most half of one, which is the tolerance;
        // the midnight case comes back 0.0004 s later.
        EXPECT_NEAR(*haru::ravenClockTime(clock.date, clock.clock), c.time, 5e-4) << c.time;
    }
    // Dashes do as well as slashes, and the fraction may be missing.
    EXPECT_DOUBLE_EQ(*haru::ravenClockTime("2003-02-14", "12:34:56"), 1045226096);
    // Each pair breaks one rule: a day the month does not have, two different separators, the year
    // last, an hour of 24, a minute of 60, no seconds, and a letter among the digits.
    for (const auto& [date, clock] :
         std::vector<std::pair<const char*, const char*>>{{"2003/02/30", "00:00:00"},
                                                          {"2003/02-14", "00:00:00"},
                                                          {"14/02/2003", "00:00:00"},
                                                          {"2003/02/14", "24:00:00"},
                                                          {"2003/02/14", "12:60:00"},
                                                          {"2003/02/14", "12:34"},
                                                          {"2003/02/14", "12:34:5x"}})
        EXPECT_FALSE(haru::ravenClockTime(date, clock)) << date << " " << clock;
}

TEST(RavenTables, WrittenWholeOrNotAtAll) {
    fixtures::TempDir dir;
    const std::string path = dir.file("table.txt");
    RavenTable table = parsedTable(kRavenPro);
    std::string error;
    ASSERT_TRUE(haru::writeRavenTable(path, table, haru::kRavenColumns, false, &error)) << error;
    // The fourth argument allows replacing a file. It is false both times, so the first call
    // creates the table and the second must refuse.
    EXPECT_FALSE(haru::writeRavenTable(path, table, haru::kRavenColumns, false, &error));
    EXPECT_EQ(error, "The output exists already; give -f to replace it.");
    // The refused call must leave no half-written or temporary file beside the table.
    EXPECT_EQ(fixtures::namesIn(dir.path()), std::vector<std::string>{"table.txt"});
    RavenTable back;
    ASSERT_TRUE(haru::readRavenTable(path, &back, &error)) << error;
    // The refusal came between writing and reading, so the four rows also show that the first
    // table was left whole.
    EXPECT_EQ(back.rows.size(), 4u);
    EXPECT_FALSE(haru::readRavenTable(dir.file("missing.txt"), &back, &error));
    EXPECT_EQ(error, "Cannot open the selection table: No such file or directory.");
}

} // namespace
