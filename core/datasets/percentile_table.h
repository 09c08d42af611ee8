// The percentiles of a deployment's minute levels as a CSV table: one row per band, columns
// frequency (the band's centre, Hz), p1, p5, p10, p50, p90, p95, p99 and mean (dB of the linear
// mean), in the levels' unit; "nan" where a band holds no level.
#pragma once

#include "analysis/hmd_bands.h"
#include "analysis/level_statistics.h"

#include <functional>
#include <string>
#include <vector>

namespace haru {

// The table's text.
std::string percentileTable(const FrequencyBands& bands,
                            const std::vector<BandStatistics>& statistics);

// The header line of a table with a first column `period`, and the rows of one period (its start
// as ISO 8601 in that column), so that the tables per hour or day read as one long table.
std::string periodTableHeader();
std::string periodTableRows(const std::string& period, const FrequencyBands& bands,
                            const std::vector<BandStatistics>& statistics);

// Writes the pieces `next` gives (true with the next piece in *piece, "" after the last; false
// with the reason in *error) to `path` through a temporary file moved into place when complete;
// an existing file is refused unless `overwrite`. False with "PATH: reason" in *error, and
// nothing left at `path`.
using TextPieces = std::function<bool(std::string* piece, std::string* error)>;
bool writeTextFile(const std::string& path, bool overwrite, const TextPieces& next,
                   std::string* error);

// Writes the table to `path` through a temporary file moved into place when complete; an
// existing file is refused unless `overwrite`. False with "PATH: reason" in *error.
bool writePercentileTable(const std::string& path, const FrequencyBands& bands,
                          const std::vector<BandStatistics>& statistics, bool overwrite,
                          std::string* error);

} // namespace haru
