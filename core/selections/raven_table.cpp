// Raven selection tables read from text and written as text.
#include "selections/raven_table.h"
#include "base/fail_with.h"
#include "base/table_text.h"
#include "base/utf8.h"
#include "recordings/output_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace haru {

namespace {

// Turns the tab-separated text of a table into RavenTable rows and back, and UTC seconds into the
// date and clock texts of its cells and back. Reading makes the header line into one slot per
// column, then sends the cells of later lines through those slots, by position, into a row's named
// fields or its extra texts. Writing goes through the chosen columns and then the extra ones, in
// the same order for header and rows. The functions share no changing state. The names here are
// indexed by RavenColumn's value, so they must stand in the enum's order.
constexpr std::array<const char*, 12> kNames = {
    "Selection",        "View",          "Channel",         "Begin Time (s)",
    "End Time (s)",     "Low Freq (Hz)", "High Freq (Hz)",  "Begin Date",
    "Begin Clock Time", "Begin File",    "File Offset (s)", "Annotation",
};
// Annotation is the last enumerator, with value 11, so there must be 12 names. Only the count is
// checked; the order has to be kept by hand.
static_assert(kNames.size() == static_cast<size_t>(RavenColumn::Annotation) + 1);

// The largest channel number read: more than any recorder has.
constexpr unsigned kMaxChannel = 65535;

// Folds ASCII letters alone, so the result does not depend on the locale and other bytes must
// match exactly. The sizes are compared first because this form of std::equal takes b to be as
// long as a.
bool sameFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The cells are views into the line and live no longer than its text. Empty cells are kept: "a",
// two tabs and "b" give three cells, a tab at the end gives an empty last cell, and an empty line
// gives one empty cell.
std::vector<std::string_view> cellsOf(std::string_view line) {
    std::vector<std::string_view> cells;
    for (;;) {
        const size_t tab = line.find('\t');
        cells.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return cells;
        line.remove_prefix(tab + 1);
    }
}

// A comma counts as the decimal point only where the cell has no point: "3,5" is 3.5, but
// "1,234.5" keeps its comma, the parse stops there and the cell is refused. std::from_chars
// ignores the locale, so a point is read the same everywhere.
std::optional<double> numberOf(std::string_view cell) {
    std::string text(trimmedBlanks(cell));
    if (text.find('.') == std::string::npos) std::replace(text.begin(), text.end(), ',', '.');
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // The whole cell must be used up, so "12 s" is refused. std::from_chars also reads "inf" and
    // "nan", which the last test turns away.
    if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Digits must fill the cell: "3.0" and "+3" are refused, as are a number too large for Integer
// and, for an unsigned type, "-1".
template <class Integer> std::optional<Integer> wholeOf(std::string_view cell) {
    const std::string_view text = trimmedBlanks(cell);
    Integer value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || stop != end) return std::nullopt;
    return value;
}

// 'text', for messages (GCC 12 warns wrongly of "'" + std::string).
std::string quoted(std::string_view text) {
    std::string q = "'";
    q += validUtf8(std::string(text));
    q += '\'';
    return q;
}

// Reads one cell of a known column into the row; false with the reason in *error.
bool readCell(RavenColumn column, std::string_view cell, RavenRow* row, std::string* error) {
    const std::string_view text = trimmedBlanks(cell);
    // An empty cell succeeds and leaves the field without a value; any other text must be a
    // number.
    const auto number = [&](std::optional<double>* field) {
        if (text.empty()) return true;
        *field = numberOf(text);
        return field->has_value() || failWith(error, quoted(text) + " is not a number");
    };
    switch (column) {
    case RavenColumn::Selection:
        if (text.empty()) return true;
        // Any whole number that fits int64_t is taken, zero and negative ones too.
        row->selection = wholeOf<int64_t>(text);
        return row->selection.has_value() ||
               failWith(error, quoted(text) + " is not a whole number");
    case RavenColumn::Channel: {
        if (text.empty()) return true;
        // Held in a local until its range is checked, so that a channel such as 0 or 70000 does
        // not reach the row.
        const std::optional<unsigned> channel = wholeOf<unsigned>(text);
        if (!channel || *channel < 1 || *channel > kMaxChannel)
            return failWith(error, quoted(text) + " is not a channel number from 1 to " +
                                       std::to_string(kMaxChannel));
        row->channel = channel;
        return true;
    }
    case RavenColumn::BeginTime:
        return number(&row->beginTime);
    case RavenColumn::EndTime:
        return number(&row->endTime);
    case RavenColumn::LowFreq:
        return number(&row->lowFreq);
    case RavenColumn::HighFreq:
        return number(&row->highFreq);
    case RavenColumn::FileOffset:
        return number(&row->fileOffset);
    case RavenColumn::View:
        row->view = validUtf8(std::string(text));
        return true;
    case RavenColumn::BeginDate:
        // Date and clock time are kept as written, unparsed; ravenClockTime is what makes a time
        // of them.
        row->beginDate = validUtf8(std::string(text));
        return true;
    case RavenColumn::BeginClockTime:
        row->beginClockTime = validUtf8(std::string(text));
        return true;
    case RavenColumn::BeginFile:
        row->beginFile = validUtf8(std::string(text));
        return true;
    // The label keeps its blanks: they may be part of it.
    case RavenColumn::Annotation:
        row->annotation = validUtf8(std::string(cell));
        return true;
    }
    // Every enumerator returns inside the switch. A column added to the enum without a case there
    // would end here, its cells dropped with no error.
    return true;
}

// Where each cell of a line goes: a known column, or the index of an extra column.
struct Slot {
    std::optional<RavenColumn> known;
    // An index into RavenTable::extraColumns and RavenRow::extra; it means something only while
    // `known` is empty.
    size_t extra = 0;
};

// Replaces one character by one blank, so CR LF inside a text becomes two blanks. Without this a
// label holding a tab would shift the cells after it, and one holding a line break would split its
// row.
std::string cleanText(const std::string& text) {
    std::string clean = text;
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; },
        ' ');
    return clean;
}

// No value appends nothing, which makes the empty cell that readCell takes as a number not given.
void appendNumber(std::string& out, const std::optional<double>& value, int decimals) {
    if (!value) return;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    out += text;
}

// The counterpart of readCell: a column added to the enum needs a case in both. It writes the cell
// alone; the tabs come from ravenTableText.
void appendCell(std::string& out, const RavenRow& row, RavenColumn column) {
    constexpr int kTimeDecimals = 6, kFrequencyDecimals = 3;
    switch (column) {
    case RavenColumn::Selection:
        if (row.selection) out += std::to_string(*row.selection);
        return;
    case RavenColumn::Channel:
        if (row.channel) out += std::to_string(*row.channel);
        return;
    case RavenColumn::BeginTime:
        return appendNumber(out, row.beginTime, kTimeDecimals);
    case RavenColumn::EndTime:
        return appendNumber(out, row.endTime, kTimeDecimals);
    case RavenColumn::LowFreq:
        return appendNumber(out, row.lowFreq, kFrequencyDecimals);
    case RavenColumn::HighFreq:
        return appendNumber(out, row.highFreq, kFrequencyDecimals);
    case RavenColumn::FileOffset:
        return appendNumber(out, row.fileOffset, kTimeDecimals);
    case RavenColumn::View:
        out += cleanText(row.view);
        return;
    case RavenColumn::BeginDate:
        out += cleanText(row.beginDate);
        return;
    case RavenColumn::BeginClockTime:
        out += cleanText(row.beginClockTime);
        return;
    case RavenColumn::BeginFile:
        out += cleanText(row.beginFile);
        return;
    case RavenColumn::Annotation:
        out += cleanText(row.annotation);
        return;
    }
}

} // namespace

// Built when the program starts, so initialisers of globals in other source files must not rely on
// it being filled.
const std::vector<RavenColumn> kRavenColumns = {
    RavenColumn::Selection, RavenColumn::View,       RavenColumn::Channel,
    RavenColumn::BeginTime, RavenColumn::EndTime,    RavenColumn::LowFreq,
    RavenColumn::HighFreq,  RavenColumn::BeginDate,  RavenColumn::BeginClockTime,
    RavenColumn::BeginFile, RavenColumn::FileOffset, RavenColumn::Annotation,
};

// The pointer is to a string literal, so it stays valid for the whole run.
const char* ravenColumnName(RavenColumn column) {
    return kNames[static_cast<size_t>(column)];
}

// Blanks inside the name must match: with two blanks after "Begin" the column is not known and
// becomes an extra one. The index of the match is the enum's value.
std::optional<RavenColumn> ravenColumnNamed(std::string_view name) {
    name = trimmedBlanks(name);
    for (size_t i = 0; i < kNames.size(); ++i)
        if (sameFolded(name, kNames[i])) return static_cast<RavenColumn>(i);
    return std::nullopt;
}

// The table is emptied at the start and filled as lines are read, so after a failure it may hold
// the rows before the bad line; use it only when the result is true.
bool parseRavenTable(std::string_view text, RavenTable* table, std::string* error) {
    *table = {};
    // Taken off before the header is split, as it would otherwise be part of the first column's
    // name and keep it from being recognised.
    if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    if (text.find('\0') != std::string_view::npos)
        return failWith(error, "This is not a selection table: it holds NUL bytes, which text "
                               "does not (a table saved as UTF-16?).");
    // Empty until the header is read: the first line that is not blank is taken as the header, and
    // it gives at least one slot, since cellsOf returns at least one cell.
    std::vector<Slot> slots;
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its LF; then the rest of the text is taken. A closing LF leaves
        // the text empty, so it starts no further line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank lines are passed over, so that the numbers in messages agree with a
        // text editor's.
        ++lineNumber;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (trimmedBlanks(line).empty()) continue;
        const std::vector<std::string_view> cells = cellsOf(line);
        const std::string where = "Line " + std::to_string(lineNumber);
        if (slots.empty()) {
            std::vector<bool> seen(kNames.size(), false);
            for (std::string_view cell : cells) {
                Slot slot;
                slot.known = ravenColumnNamed(cell);
                const std::string name = validUtf8(std::string(trimmedBlanks(cell)));
                if (slot.known) {
                    const size_t k = static_cast<size_t>(*slot.known);
                    // Known names match in any case, so "Begin Time (s)" and "begin time (s)" in
                    // one header are the same column twice.
                    if (seen[k])
                        return failWith(error, where + ": the header names the column '" +
                                                   kNames[k] + "' twice.");
                    seen[k] = true;
                } else {
                    // Extra names are compared exactly, unlike the known ones: "Score" and "score"
                    // are two columns.
                    if (std::find(table->extraColumns.begin(), table->extraColumns.end(), name) !=
                        table->extraColumns.end())
                        return failWith(error, where + ": the header names the column '" + name +
                                                   "' twice.");
                    slot.extra = table->extraColumns.size();
                    table->extraColumns.push_back(name);
                }
                slots.push_back(slot);
            }
            for (const RavenColumn needed : {RavenColumn::BeginTime, RavenColumn::EndTime})
                if (!seen[static_cast<size_t>(needed)])
                    return failWith(error, "This is not a selection table: its header line (line " +
                                               std::to_string(lineNumber) + ") has no '" +
                                               kNames[static_cast<size_t>(needed)] + "' column.");
            continue;
        }
        // Keeps slots[c] within bounds below. A tab at the end of a row counts as one more cell,
        // so under a header of 12 names a row of 12 values and a closing tab has 13 and is
        // refused.
        if (cells.size() > slots.size())
            return failWith(error, where + " has " + std::to_string(cells.size()) +
                                       " cells; the header names " + std::to_string(slots.size()) +
                                       " columns.");
        RavenRow row;
        // Sized before the cells are read, so that slot.extra is a valid index and a short line
        // leaves the rest as empty texts.
        row.extra.resize(table->extraColumns.size());
        for (size_t c = 0; c < cells.size(); ++c) {
            const Slot& slot = slots[c];
            if (!slot.known) {
                // Kept with its blanks, since nothing is known of what the column holds.
                row.extra[slot.extra] = validUtf8(std::string(cells[c]));
                continue;
            }
            std::string why;
            if (!readCell(*slot.known, cells[c], &row, &why))
                return failWith(error, where + ", column '" +
                                           kNames[static_cast<size_t>(*slot.known)] + "': " + why +
                                           ".");
        }
        table->rows.push_back(std::move(row));
    }
    if (slots.empty())
        return failWith(error, "This is not a selection table: it has no header line.");
    // A header without any rows is a valid, empty table.
    return true;
}

// The whole file is held in memory while it is parsed. Binary mode hands the bytes over unchanged;
// the parser itself deals with CR LF and the byte order mark.
bool readRavenTable(const std::string& path, RavenTable* table, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failWith(
            error, "Cannot open the selection table: " + std::string(std::strerror(errno)) + ".");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return failWith(error, "Cannot read the selection table.");
    // The view points into the stream's buffer, which ends with this function; the table keeps
    // copies of its texts, so nothing in it refers to the buffer. An empty file gets here too and
    // is refused for having no header line.
    return parseRavenTable(text.view(), table, error);
}

// Goes through the rows once, keeping the place where a number was first seen. The rows 1
// "Waveform 1", 1 "Spectrogram 1", 2 "Waveform 1" give the spectrogram row of 1, then the row of
// 2.
std::vector<RavenRow> ravenSelections(const RavenTable& table) {
    std::vector<RavenRow> selections;
    std::map<int64_t, size_t> where; // selection number -> index in `selections`
    // Runs parallel to `selections`, so the two must grow together: entry i tells whether
    // selections[i] is from a spectrogram view.
    std::vector<bool> spectrogram;
    const auto isSpectrogram = [](const RavenRow& row) {
        return row.view.size() >= 11 && sameFolded(row.view.substr(0, 11), "Spectrogram");
    };
    for (const RavenRow& row : table.rows) {
        if (row.selection) {
            // The size before the push is the index this row will have if its number is new.
            const auto [found, inserted] = where.try_emplace(*row.selection, selections.size());
            if (!inserted) {
                // Overwriting in place keeps the order of first sight. Once a spectrogram's row is
                // held, later rows of that number change nothing.
                if (!spectrogram[found->second] && isSpectrogram(row)) {
                    selections[found->second] = row;
                    spectrogram[found->second] = true;
                }
                continue;
            }
        }
        selections.push_back(row);
        spectrogram.push_back(isSpectrogram(row));
    }
    return selections;
}

std::string ravenTableText(const RavenTable& table, std::span<const RavenColumn> columns) {
    std::string out;
    const auto header = [&](const std::string& name) {
        if (!out.empty()) out += '\t';
        out += cleanText(name);
    };
    for (const RavenColumn column : columns)
        header(ravenColumnName(column));
    for (const std::string& name : table.extraColumns)
        header(name);
    out += '\n';
    for (const RavenRow& row : table.rows) {
        // A flag rather than the header's test of `out`: by now `out` holds the header, and a
        // row's first cell may be empty yet still needs a tab after it.
        bool first = true;
        const auto tab = [&] {
            if (!first) out += '\t';
            first = false;
        };
        for (const RavenColumn column : columns) {
            tab();
            appendCell(out, row, column);
        }
        for (size_t e = 0; e < table.extraColumns.size(); ++e) {
            tab();
            // A row may have fewer extra values than the table has extra columns; its tabs are
            // written all the same, so the cells stay under their names.
            if (e < row.extra.size()) out += cleanText(row.extra[e]);
        }
        out += '\n';
    }
    return out;
}

bool writeRavenTable(const std::string& path, const RavenTable& table,
                     std::span<const RavenColumn> columns, bool overwrite, std::string* error) {
    return writeWholeOutput(path, ravenTableText(table, columns), overwrite, error);
}

RavenClock ravenClockOf(double time) {
    using namespace std::chrono;
    // Rounded once, before the split into day and clock, so that a carry reaches all the parts:
    // 86399.9996 becomes 86400000 ms and gives "1970/01/02", "00:00:00.000", not a clock of 60
    // seconds.
    const auto total = static_cast<int64_t>(std::llround(static_cast<long double>(time) * 1000));
    const sys_time<milliseconds> t{milliseconds{total}};
    // Rounds toward the earlier day, so the time of day is not negative before 1970: -1 gives
    // "1969/12/31", "23:59:59.000".
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> clock{t - day};
    char date[32], text[32];
    std::snprintf(date, sizeof date, "%04d/%02u/%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()),
                  int(clock.subseconds().count()));
    return {date, text};
}

std::optional<double> ravenClockTime(std::string_view date, std::string_view clock) {
    date = trimmedBlanks(date);
    clock = trimmedBlanks(clock);
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0;
    char s1 = 0, s2 = 0, end = 0;
    const std::string dateText(date), clockText(clock);
    // The sixth conversion is there to fail: five mean that the text ended after the day, while
    // "2003/02/14x" gives six and is refused. The widths are upper limits, so "2003-2-4" is read
    // too.
    if (std::sscanf(dateText.c_str(), "%4d%c%2u%c%2u%c", &year, &s1, &month, &s2, &day, &end) !=
            5 ||
        s1 != s2 || (s1 != '/' && s1 != '-'))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{month},
                             std::chrono::day{day}};
    // Refuses days the calendar does not have, such as 2003/02/30.
    if (!ymd.ok()) return std::nullopt;
    int consumed = 0;
    // %n is not counted in the result and is reached only past the second colon. "12:34" thus
    // gives 2 with `consumed` still 0, and is refused for want of seconds.
    if (std::sscanf(clockText.c_str(), "%2u:%2u:%n", &hour, &minute, &consumed) != 2 ||
        consumed == 0)
        return std::nullopt;
    // Reading the seconds with numberOf allows a decimal comma here as well: "12:34:56,789".
    const std::optional<double> seconds = numberOf(std::string_view(clockText).substr(consumed));
    // Seconds below 61 leave room for a leap second: 23:59:60.5 comes out as 00:00:00.5 of the
    // next day.
    if (!seconds || hour > 23 || minute > 59 || *seconds < 0 || *seconds >= 61) return std::nullopt;
    const double midnight = static_cast<double>(
        duration_cast<std::chrono::seconds>(sys_days{ymd}.time_since_epoch()).count());
    return midnight + hour * 3600.0 + minute * 60.0 + *seconds;
}

} // namespace haru
