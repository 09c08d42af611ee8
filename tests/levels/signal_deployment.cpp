// Pieces of signals made into recordings by the deployment tests' generator.
#include "signal_deployment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace levelstest {

namespace {

// Turns signals, which are functions of sample index and channel, into recordings for the
// deployment generator. writePieces maps each piece's frames to indices on the common grid, and
// noise and sine compute a value from the index alone, so overlapping pieces agree whatever the
// order of reading.
uint64_t splitmix64(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A uniform number in (0, 1).
double uniform(uint64_t bits) {
    // The added half turns zero bits into a tiny positive number, since noise takes the logarithm.
    return (double(bits >> 11) + 0.5) / double(uint64_t(1) << 53);
}

} // namespace

void writePieces(const std::string& directory, int rate, unsigned channels,
                 const std::vector<Piece>& pieces, const Signal& signal) {
    std::vector<deploymenttest::Recording> recordings;
    for (const Piece& p : pieces) {
        // Rounding matters: 0.29 * 100 is just under 29 in binary and would truncate to 28.
        const auto first = int64_t(std::llround(p.start * rate));
        deploymenttest::Recording r;
        r.name = p.name;
        r.start = p.start;
        r.rate = rate;
        r.channels = channels;
        r.frames = uint64_t(std::llround(p.seconds * rate));
        // Captured by value, because the function is called after this iteration has ended.
        r.values = [signal, first](uint64_t frame, unsigned channel) {
            const double v = std::round(signal(first + int64_t(frame), channel));
            return float(std::clamp(v, -32768.0, 32767.0));
        };
        recordings.push_back(std::move(r));
    }
    deploymenttest::writeRecordings(directory, recordings);
}

Signal noise(double sigma, uint64_t seed) {
    return [sigma, seed](int64_t index, unsigned channel) {
        // Box and Muller's transform of two uniform numbers drawn from the index.
        const uint64_t key = splitmix64(seed * 1000003 + channel) ^ uint64_t(index);
        // The changed key gives v a draw of its own.
        const double u = uniform(splitmix64(key)), v = uniform(splitmix64(key ^ 0x5bd1e995));
        return sigma * std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
    };
}

Signal sine(int rate, double frequency, std::vector<double> amplitude) {
    return [rate, frequency, amplitude](int64_t index, unsigned channel) {
        // at throws when a channel has no amplitude.
        return amplitude.at(channel) *
               std::sin(2 * std::numbers::pi * frequency * double(index) / rate);
    };
}

} // namespace levelstest
