// Plain CSV: a header line, then numbers as "%.6g" for frequencies and to the thousandth of a dB.
#include "datasets/percentile_table.h"

#include "recordings/output_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace haru {

namespace {

// Turns band statistics into CSV text and writes such text to a file piece by piece. header() and
// rows() build what both kinds of table share; the period variants only put one more column in
// front. writePercentileTable() hands its whole text to writeTextFile() as a single piece, while a
// longer table can be given bit by bit. writeTextFile() fills a temporary file and commits it only
// when the pieces, the writes and the close have all succeeded.
void appendLevel(std::string& row, double level) {
    char text[32];
    if (std::isnan(level))
        std::snprintf(text, sizeof text, ",nan");
    else
        std::snprintf(text, sizeof text, ",%.3f", level);
    row += text;
}

// The columns follow kLevelPercentiles, the order in which rows() must find the values; %g writes
// 5 as "p5", without trailing zeros.
std::string header() {
    std::string line = "frequency";
    for (const double p : kLevelPercentiles) {
        char name[16];
        std::snprintf(name, sizeof name, ",p%g", p);
        line += name;
    }
    return line + ",mean\n";
}

// One row per band, each begun by `lead`.
std::string rows(const std::string& lead, const FrequencyBands& bands,
                 const std::vector<BandStatistics>& statistics) {
    std::string table;
    // Stops at the shorter of the two, so a band without statistics gets no row.
    for (std::size_t b = 0; b < bands.size() && b < statistics.size(); ++b) {
        char frequency[32];
        std::snprintf(frequency, sizeof frequency, "%.6g", bands.centre[b]);
        table += lead;
        table += frequency;
        for (const double level : statistics[b].percentile)
            appendLevel(table, level);
        appendLevel(table, statistics[b].mean);
        table += '\n';
    }
    return table;
}

} // namespace

std::string percentileTable(const FrequencyBands& bands,
                            const std::vector<BandStatistics>& statistics) {
    return header() + rows("", bands, statistics);
}

std::string periodTableHeader() {
    return "period," + header();
}

std::string periodTableRows(const std::string& period, const FrequencyBands& bands,
                            const std::vector<BandStatistics>& statistics) {
    return rows(period + ",", bands, statistics);
}

bool writeTextFile(const std::string& path, bool overwrite, const TextPieces& next,
                   std::string* error) {
    const std::unique_ptr<OutputFile> out = OutputFile::prepare("", path, overwrite, error);
    if (out) {
        std::FILE* file = std::fopen(out->temporaryPath().c_str(), "wb");
        if (file == nullptr) {
            *error = std::string("Cannot write the table: ") + std::strerror(errno);
        } else {
            bool written = true, made = true;
            int writeErrno = 0;
            std::string piece;
            // An empty piece ends the table, so `next` must not give one before its last; a failed
            // `next` ends it too, with `made` false.
            while (written && (made = next(&piece, error)) && !piece.empty()) {
                written = std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
                // Kept now, because fclose() may change errno before the message is made.
                writeErrno = errno;
            }
            const bool closed = std::fclose(file) == 0;
            if (made && written && closed && out->commit(error)) return true;
            // When `next` or commit() failed, *error already holds the reason and must not be
            // overwritten.
            if (made && (!written || !closed))
                *error = std::string("Cannot write the table: ") +
                         std::strerror(written ? errno : writeErrno);
        }
    }
    *error = path + ": " + *error;
    return false;
}

bool writePercentileTable(const std::string& path, const FrequencyBands& bands,
                          const std::vector<BandStatistics>& statistics, bool overwrite,
                          std::string* error) {
    // The first call gives the whole text and the second an empty piece, which ends the loop in
    // writeTextFile().
    bool given = false;
    return writeTextFile(
        path, overwrite,
        [&](std::string* piece, std::string*) {
            *piece = given ? "" : percentileTable(bands, statistics);
            given = true;
            return true;
        },
        error);
}

} // namespace haru
