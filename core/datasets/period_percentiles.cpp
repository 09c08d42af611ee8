// Day file by day file: the minutes grouped by period, the statistics of each band of a group.
#include "datasets/period_percentiles.h"

#include "analysis/minute_levels.h"
#include "datasets/day_file.h"
#include "datasets/percentile_table.h"
#include "recordings/time_text.h"

#include <cmath>

namespace haru {

namespace {

// Writes one CSV table of band percentiles per hour or per day, given to writeTextFile() piece by
// piece. The first piece is the header, each later one the rows of the next day file that has any,
// and an empty piece ends the table. Between calls the writer keeps the index of the next file,
// whether the header was given, and the bands that later files must match.
constexpr int64_t kHourSeconds = 3600;

// Rounds down to a multiple of the period since 1970: by the hour, 7265 gives 7200. floor() also
// takes times before 1970 down, -1 to -3600, where a plain cast would give 0.
int64_t periodStart(double time, PercentilePeriod period) {
    const int64_t length = period == PercentilePeriod::hour ? kHourSeconds : kDaySeconds;
    return int64_t(std::floor(time / double(length))) * length;
}

// The rows of the periods of one day file's levels.
std::string dayRows(const DayFileLevels& day, PercentilePeriod period) {
    std::string rows;
    const std::size_t bands = day.bands.size();
    std::vector<std::vector<float>> columns(bands);
    std::vector<BandStatistics> statistics(bands);
    for (std::size_t first = 0; first < day.time.size();) {
        const int64_t start = periodStart(day.time[first], period);
        // A group is a stretch of neighbouring minutes in one period, so the times must be in
        // order; otherwise a period could get its rows twice.
        std::size_t end = first;
        while (end < day.time.size() && periodStart(day.time[end], period) == start)
            ++end;
        bool any = false;
        for (std::size_t b = 0; b < bands; ++b) {
            columns[b].clear();
            // The levels lie minute by minute: with 30 bands, band 2 of minute 4 is at 4 * 30 + 2
            // = 122.
            for (std::size_t m = first; m < end; ++m)
                columns[b].push_back(day.psd[m * bands + b]);
            statistics[b] = bandStatistics(columns[b]);
            any = any || statistics[b].count > 0;
        }
        // One band with a level is enough to keep the period, and its empty bands then get their
        // rows as well.
        if (any) rows += periodTableRows(formatIsoUtc(double(start)), day.bands, statistics);
        first = end;
    }
    return rows;
}

} // namespace

bool writePeriodPercentiles(const std::vector<std::string>& dayFiles, const std::string& path,
                            PercentilePeriod period, std::string* error) {
    std::size_t next = 0;
    bool headed = false;
    FrequencyBands bands;
    return writeTextFile(
        path, true,
        [&](std::string* piece, std::string* readError) {
            if (!headed) {
                headed = true;
                *piece = periodTableHeader();
                return true;
            }
            piece->clear();
            // Files whose periods are all unrecorded give nothing; go on to the next.
            while (piece->empty() && next < dayFiles.size()) {
                const std::string& file = dayFiles[next++];
                std::optional<DayFileLevels> day = readDayFileLevels(file, readError);
                if (!day) return false;
                if (bands.size() == 0) {
                    bands = day->bands;
                } else if (day->bands.centre != bands.centre) {
                    *readError = file + ": The level file holds other bands than " +
                                 dayFiles.front() + "; percentiles need files of one sample rate.";
                    return false;
                }
                *piece = dayRows(*day, period);
            }
            return true;
        },
        error);
}

} // namespace haru
