// Selections placed on the deployment's file list and back.
#include "selections/selection_table.h"

#include "base/fail_with.h"
#include "selections/file_list_times.h"

#include <algorithm>

namespace haru {

// Converts selections to table rows and rows back to selections, each way through a FileListTimes
// built from the deployment, which places times on the file list and finds them again. Writing
// first gathers the extra column names of all selections, then fills each row's extra cells in
// that shared order. Reading takes each beginning from the first source that gives one, adds the
// row's length in list seconds and validates the result. Reading clears *selections at the start
// and stops at the first row it refuses, so after a false return the rows converted before it are
// still there.
RavenTable ravenTableOf(const std::vector<Selection>& selections, const Deployment& deployment) {
    RavenTable table;
    for (const Selection& s : selections)
        for (const auto& [name, value] : s.extra)
            if (std::find(table.extraColumns.begin(), table.extraColumns.end(), name) ==
                    table.extraColumns.end() &&
                !ravenColumnNamed(name))
                table.extraColumns.push_back(name);
    const FileListTimes times(deployment);
    int64_t number = 0;
    for (const Selection& s : selections) {
        RavenRow row;
        row.selection = ++number;
        row.view = "Spectrogram 1";
        row.channel = s.channel;
        row.lowFreq = s.lowFreq;
        row.highFreq = s.highFreq;
        row.annotation = s.annotation;
        // Without files there is no list to place a time on, so list times, file name and offset
        // keep their defaults; the UTC date and clock below come from s.begin alone.
        if (!deployment.empty()) {
            const FileListTimes::Place begin = times.placeOf(s.begin, false);
            const FileListTimes::Place end = times.placeOf(s.end, true);
            row.beginTime = begin.listSeconds;
            // Keeps the end from preceding the beginning on the list: a beginning at 100 s with an
            // end placed at 95 s is written as 100 to 100.
            row.endTime = std::max(begin.listSeconds, end.listSeconds);
            row.beginFile = times.fileNameOf(begin.member);
            row.fileOffset = begin.fileOffset;
        }
        const RavenClock clock = ravenClockOf(s.begin);
        row.beginDate = clock.date;
        row.beginClockTime = clock.clock;
        // One cell for each shared extra column; a column this selection lacks stays an empty
        // cell, which reading skips again.
        row.extra.resize(table.extraColumns.size());
        for (const auto& [name, value] : s.extra) {
            const auto at = std::find(table.extraColumns.begin(), table.extraColumns.end(), name);
            if (at != table.extraColumns.end())
                row.extra[size_t(at - table.extraColumns.begin())] = value;
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

bool selectionsOfRavenTable(const RavenTable& table, const Deployment& deployment,
                            std::vector<Selection>* selections, std::string* error) {
    selections->clear();
    const FileListTimes times(deployment);
    const double nyquist = deployment.empty() ? 0 : deployment.runs().front().sampleRate / 2;
    size_t index = 0;
    for (const RavenRow& row : ravenSelections(table)) {
        ++index;
        // Errors use the table's own number where the row has one, else the position among the
        // rows ravenSelections() returned, counted from 1.
        const std::string which =
            "Selection " +
            (row.selection ? std::to_string(*row.selection) : "in row " + std::to_string(index));
        std::optional<double> begin;
        if (!row.beginFile.empty() && row.fileOffset)
            begin = times.timeInFile(row.beginFile, *row.fileOffset);
        if (!begin && row.beginTime) begin = times.timeOfListSeconds(*row.beginTime);
        if (!begin && !row.beginDate.empty() && !row.beginClockTime.empty())
            begin = ravenClockTime(row.beginDate, row.beginClockTime);
        if (!begin)
            return failWith(error, which + ": its beginning lies in none of the deployment's "
                                           "files (by 'Begin File' and 'File Offset (s)', "
                                           "'Begin Time (s)' or 'Begin Date' and 'Begin Clock "
                                           "Time').");
        // Both list times are required even when the file and offset gave the beginning, because
        // the length comes only from their difference.
        if (!row.beginTime || !row.endTime)
            return failWith(error, which + ": it has no 'Begin Time (s)' or 'End Time (s)'.");
        Selection s;
        s.begin = *begin;
        // With list times 3600 and 3602.5 the selection ends 2.5 s after its beginning, wherever
        // that beginning was found.
        s.end = *begin + (*row.endTime - *row.beginTime);
        s.lowFreq = row.lowFreq.value_or(0);
        s.highFreq = row.highFreq.value_or(nyquist);
        s.channel = row.channel.value_or(1);
        s.annotation = row.annotation;
        // The second bound covers rows with fewer cells than the table has extra columns.
        for (size_t e = 0; e < table.extraColumns.size() && e < row.extra.size(); ++e)
            if (!row.extra[e].empty()) s.extra.emplace_back(table.extraColumns[e], row.extra[e]);
        std::string why;
        if (!validateSelection(s, &why)) return failWith(error, which + ": " + why);
        selections->push_back(std::move(s));
    }
    return true;
}

} // namespace haru
