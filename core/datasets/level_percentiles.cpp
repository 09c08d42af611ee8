// Statistics gathered from the day files, then written as a table and drawn.
#include "datasets/level_percentiles.h"

#include "datasets/day_file.h"
#include "datasets/percentile_table.h"
#include "pictures/percentile_picture.h"

namespace haru {

bool writeLevelPercentiles(const std::vector<std::string>& dayFiles, const std::string& tablePath,
                           const std::string& picturePath, const std::string& title,
                           std::string* error) {
    // Gathered before anything is written, so an unreadable day file or one with other bands
    // leaves both table and picture untouched.
    std::optional<LevelFileStatistics> statistics = dayFileStatistics(dayFiles, error);
    if (!statistics) {
        *error = tablePath + ": " + *error;
        return false;
    }
    // The table is written first and stays if the picture then fails.
    if (!writePercentileTable(tablePath, statistics->bands, statistics->bandStatistics, true,
                              error))
        return false;
    PercentilePicture picture;
    picture.title = title;
    picture.unit = statistics->unit;
    // Moved rather than copied, which is possible only because the table has already been written
    // from them.
    picture.bands = std::move(statistics->bands);
    picture.statistics = std::move(statistics->bandStatistics);
    return writePercentilePicture(picturePath, picture, true, error);
}

} // namespace haru
