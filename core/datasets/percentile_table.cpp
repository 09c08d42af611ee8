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

void appendLevel(std::string& row, double level) {
    char text[32];
    if (std::isnan(level))
        std::snprintf(text, sizeof text, ",nan");
    else
        std::snprintf(text, sizeof text, ",%.3f", level);
    row += text;
}

} // namespace

std::string percentileTable(const FrequencyBands& bands,
                            const std::vector<BandStatistics>& statistics) {
    std::string table = "frequency";
    for (const double p : kLevelPercentiles) {
        char name[16];
        std::snprintf(name, sizeof name, ",p%g", p);
        table += name;
    }
    table += ",mean\n";
    for (std::size_t b = 0; b < bands.size() && b < statistics.size(); ++b) {
        char frequency[32];
        std::snprintf(frequency, sizeof frequency, "%.6g", bands.centre[b]);
        table += frequency;
        for (const double level : statistics[b].percentile)
            appendLevel(table, level);
        appendLevel(table, statistics[b].mean);
        table += '\n';
    }
    return table;
}

bool writePercentileTable(const std::string& path, const FrequencyBands& bands,
                          const std::vector<BandStatistics>& statistics, bool overwrite,
                          std::string* error) {
    const std::unique_ptr<OutputFile> out = OutputFile::prepare("", path, overwrite, error);
    if (out) {
        const std::string table = percentileTable(bands, statistics);
        std::FILE* file = std::fopen(out->temporaryPath().c_str(), "wb");
        if (file == nullptr) {
            *error = std::string("Cannot write the table: ") + std::strerror(errno);
        } else {
            const bool written = std::fwrite(table.data(), 1, table.size(), file) == table.size();
            const int writeErrno = errno;
            const bool closed = std::fclose(file) == 0;
            if (written && closed && out->commit(error)) return true;
            if (!written || !closed)
                *error = std::string("Cannot write the table: ") +
                         std::strerror(written ? errno : writeErrno);
        }
    }
    *error = path + ": " + *error;
    return false;
}

} // namespace haru
