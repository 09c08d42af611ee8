// Raven selection tables: the tab-separated text in which Raven, and the detectors and annotation
// tools of the field after it, exchange selections (boxes in time and frequency on a recording).
// A header line names the columns, in any order; each line after it is one row. Raven writes a
// row per selection and view ("Waveform 1", "Spectrogram 1") with the same selection number.
// The columns haru knows are read into named fields; every other column is kept as text, by
// name, so that a table read and written again loses nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace haru {

// The columns read into fields of RavenRow, in the order haru writes them.
enum class RavenColumn {
    Selection,      // "Selection": the selection's number, from 1
    View,           // "View": "Spectrogram 1", "Waveform 1", ...
    Channel,        // "Channel": from 1
    BeginTime,      // "Begin Time (s)": seconds from the first sample of the table's file list
    EndTime,        // "End Time (s)"
    LowFreq,        // "Low Freq (Hz)"
    HighFreq,       // "High Freq (Hz)"
    BeginDate,      // "Begin Date": the UTC date of the beginning, "2003/02/14"
    BeginClockTime, // "Begin Clock Time": its UTC time of day, "12:34:56.789"
    BeginFile,      // "Begin File": the name of the file the selection begins in
    FileOffset,     // "File Offset (s)": seconds from that file's first sample
    Annotation,     // "Annotation": the label
};

// Every known column, in the order above.
extern const std::vector<RavenColumn> kRavenColumns;

// The column's name in a header line, as Raven writes it ("Begin Time (s)").
const char* ravenColumnName(RavenColumn column);
// The known column a header names: Raven's name in any case, with blanks around it allowed (some
// tools write "Begin Time (S)").
std::optional<RavenColumn> ravenColumnNamed(std::string_view name);

struct RavenRow {
    std::optional<int64_t> selection;
    std::string view;
    std::optional<unsigned> channel;
    std::optional<double> beginTime, endTime; // seconds
    std::optional<double> lowFreq, highFreq;  // Hz
    std::string beginDate, beginClockTime;
    std::string beginFile;
    std::optional<double> fileOffset; // seconds
    std::string annotation;
    // The values of the table's extra columns, in the order of RavenTable::extraColumns (missing
    // ones are empty).
    std::vector<std::string> extra;
};

struct RavenTable {
    std::vector<std::string> extraColumns; // the names of the columns not known, in their order
    std::vector<RavenRow> rows;            // in the order of the lines
};

// Reads a table from its text. Lines end in LF or CR LF; a UTF-8 byte order mark and blank lines
// are passed over; a line with fewer cells than the header has empty cells for the rest. The
// header must name "Begin Time (s)" and "End Time (s)", and no column twice. An empty cell of a
// number column is a number not given (Raven leaves them empty where a measurement does not apply
// to the view); numbers may have a comma for the decimal point. Texts that are not valid UTF-8 get
// U+FFFD for the bytes that are not. False with a text naming the line and the column in *error.
bool parseRavenTable(std::string_view text, RavenTable* table, std::string* error);
// The same from a file.
bool readRavenTable(const std::string& path, RavenTable* table, std::string* error);

// One row per selection: of rows with the same selection number (views of one selection), the
// first whose view is a spectrogram's, else the first. Rows without a number are kept each.
// Order as first seen.
std::vector<RavenRow> ravenSelections(const RavenTable& table);

// The table as text: a header line of `columns` in the order given, then the extra columns, then a
// line per row, LF-terminated. Times are written to the microsecond, frequencies to the millihertz;
// a number not given is an empty cell. Tabs and line breaks inside texts, which the format cannot
// hold, become spaces.
std::string ravenTableText(const RavenTable& table,
                           std::span<const RavenColumn> columns = kRavenColumns);
// Writes the text to `path` through a temporary file moved into place when complete; an existing
// file is replaced only when `overwrite`. False with the reason in *error.
bool writeRavenTable(const std::string& path, const RavenTable& table,
                     std::span<const RavenColumn> columns, bool overwrite, std::string* error);

// The "Begin Date" and "Begin Clock Time" of a time in seconds since 1970 UTC, to the millisecond
// ("2003/02/14", "12:34:56.789").
struct RavenClock {
    std::string date, clock;
};
RavenClock ravenClockOf(double time);
// The time they give, reading dates with '/' or '-' and clock times with or without decimals
// (hours, minutes and seconds); nothing for anything else.
std::optional<double> ravenClockTime(std::string_view date, std::string_view clock);

} // namespace haru
