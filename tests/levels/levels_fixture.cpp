// Writes the minute levels of 16-bit little-endian samples as a day file, for comparing them with
// scipy: levels_fixture SAMPLES RATE START MINUTES OUT.nc
#include "analysis/minute_levels.h"
#include "datasets/day_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Loads the samples into memory, wraps them as one run whose read callback copies from that shared
// buffer, and passes the levels from computeMinutes to writeDayFile. No calibration is given, so
// the levels are relative. The exit code is 2 for a wrong argument count and 1 when computing or
// writing fails.
int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: levels_fixture SAMPLES RATE START MINUTES OUT.nc\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    auto samples = std::make_shared<std::vector<float>>();
    // The second byte is the high one: 0x00 0x80 gives 0x8000, which becomes -32768. An odd last
    // byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples->push_back(float(int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8))));
    haru::LevelsRun run;
    run.sampleRate = std::atof(argv[2]);
    run.startTime = std::atof(argv[3]);
    run.frames = samples->size();
    run.read = [samples](uint64_t first, float* dst, std::size_t n, std::string*) {
        std::copy_n(samples->begin() + std::ptrdiff_t(first), n, dst);
        return true;
    };
    // computeMinutes refuses a start off the whole minute, so 125.7 is cut to 125 / 60 * 60 = 120.
    const auto startMinute = int64_t(run.startTime) / 60 * 60;
    std::string error;
    const auto levels =
        haru::computeMinutes(std::vector{run}, startMinute, std::atoi(argv[4]), {}, &error);
    if (!levels || !haru::writeDayFile(argv[5], *levels, {}, {}, true, &error)) {
        std::fprintf(stderr, "levels_fixture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
