// Deployments of known signals for the level tests: pieces of one signal, which is a function of
// the sample's index on a grid counted from kT0, written as HaruII files through the built module
// (tests/deployment/generator.h). Two deployments cut differently from one signal hold the same
// samples wherever both recorded.
#pragma once

#include "deployment/generator.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace levelstest {

using deploymenttest::kT0;

// The value (in counts) of channel `channel` at sample index `index`: the time kT0 + index / rate.
using Signal = std::function<double(int64_t index, unsigned channel)>;

// A file holding the signal for `seconds` from `start` seconds after kT0 (on the sample grid).
struct Piece {
    std::string name;
    double start = 0;
    double seconds = 0;
};

// Writes the pieces into `directory`, the values rounded to whole counts within the 16-bit range.
void writePieces(const std::string& directory, int rate, unsigned channels,
                 const std::vector<Piece>& pieces, const Signal& signal);

// Gaussian noise of standard deviation sigma counts, each sample drawn from its index and the
// seed alone; every channel has its own.
Signal noise(double sigma, uint64_t seed);
// amplitude[c] · sin(2π f index / rate) on channel c.
Signal sine(int rate, double frequency, std::vector<double> amplitude);

} // namespace levelstest
