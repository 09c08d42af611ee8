// A deployment of calls of known times, bands and levels in a noise floor that drifts, for the
// detector's tests: two hours at 1 kHz in ten-minute files, with a gap of 20 s after the first
// hour. The level of a call is its power over the noise's power in the detection band (as the
// detector's bins hold it) at its time.
#pragma once

#include <string>
#include <vector>

namespace detecttest {

inline constexpr int kRate = 1000;
inline constexpr double kBandLow = 100, kBandHigh = 300;  // the detection band, Hz
inline constexpr double kGapStart = 3600, kGapEnd = 3620; // seconds after kT0
inline constexpr int kHop = 64;                           // of the default transform at kRate

struct Call {
    double begin = 0, end = 0;    // seconds after kT0, as sounded
    double lowHz = 0, highHz = 0; // a tone has both the same; a sweep rises from low to high
    double snrDb = 0;
    // Where the recording holds it: a call that runs into the gap ends there.
    double recordedEnd() const { return begin < kGapStart && end > kGapStart ? kGapStart : end; }
};

// The calls, in order of time: every 97 s or so, alternately tones and sweeps at levels from 6 to
// 20 dB, some across file boundaries, one into the gap and one just after it.
const std::vector<Call>& calls();

// Writes the files into `directory`: ten-minute files, or files of `fileSeconds` (a divisor of
// an hour) holding the same samples.
void writeCallDeployment(const std::string& directory, int fileSeconds = 600);

} // namespace detecttest
