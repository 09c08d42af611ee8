// Noise whose level rises by 10 dB over the two hours, and the calls added to it.
#include "call_deployment.h"

#include "levels/signal_deployment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace detecttest {

namespace {

constexpr double kSeconds = 7220;
constexpr double kNoiseSigma = 300; // counts, at the start
constexpr double kDriftDb = 10;

double sigmaAt(double t) {
    return kNoiseSigma * std::pow(10.0, kDriftDb / 20 * t / kSeconds);
}

// The detector's band at kRate holds the bins 13..38 of 128: 26 bins of 1000/128 Hz.
constexpr double kBandWidth = 26.0 * kRate / 128;

// The amplitude that puts a sine at snrDb over the noise in the band: its power A²/2 against
// σ² · 2B / rate.
double amplitudeFor(double snrDb, double t) {
    const double sigma = sigmaAt(t);
    return std::sqrt(2 * std::pow(10.0, snrDb / 10) * sigma * sigma * 2 * kBandWidth / kRate);
}

} // namespace

const std::vector<Call>& calls() {
    static const std::vector<Call> list = [] {
        const double levels[] = {6, 8, 10, 12, 15, 20};
        std::vector<Call> c;
        int n = 0;
        for (double t = 20; t < kSeconds - 30; t += 97, ++n) {
            Call call;
            call.begin = t + 0.013 * (n % 7);
            call.end = call.begin + 0.4 + 0.2 * (n % 9);
            call.snrDb = levels[n % 6];
            if (n % 2 == 0) {
                call.lowHz = call.highHz = 150 + 10 * (n % 11);
            } else {
                call.lowHz = 120;
                call.highHz = 280;
            }
            c.push_back(call);
        }
        // Across a file boundary, across a unit's boundary, into the gap, just after it; the
        // regular calls near them (or in the gap) give way.
        const std::vector<Call> placed = {{599.5, 600.9, 200, 200, 12},
                                          {1199.6, 1200.8, 130, 260, 15},
                                          {3599.1, 3602, 220, 220, 20},
                                          {3620.3, 3621.5, 180, 180, 15}};
        std::vector<Call> apart = placed;
        for (const Call& call : c)
            if (std::none_of(placed.begin(), placed.end(),
                             [&](const Call& p) {
                                 return call.end > p.begin - 5 && call.begin < p.end + 5;
                             }) &&
                !(call.end > kGapStart - 5 && call.begin < kGapEnd + 5))
                apart.push_back(call);
        std::sort(apart.begin(), apart.end(),
                  [](const Call& a, const Call& b) { return a.begin < b.begin; });
        return apart;
    }();
    return list;
}

void writeCallDeployment(const std::string& directory, int fileSeconds) {
    const levelstest::Signal noise = levelstest::noise(1, 28);
    const std::vector<Call>& list = calls();
    const levelstest::Signal signal = [noise, &list](int64_t index, unsigned channel) {
        const double t = double(index) / kRate;
        double v = sigmaAt(t) * noise(index, channel);
        const auto after = std::upper_bound(
            list.begin(), list.end(), t, [](double time, const Call& c) { return time < c.begin; });
        if (after != list.begin()) {
            const Call& c = *(after - 1);
            if (t < c.end) {
                const double tau = t - c.begin, d = c.end - c.begin;
                const double phase = c.lowHz * tau + (c.highHz - c.lowHz) * tau * tau / (2 * d);
                v += amplitudeFor(c.snrDb, c.begin) * std::sin(2 * std::numbers::pi * phase);
            }
        }
        return v;
    };
    std::vector<levelstest::Piece> pieces;
    const int perHour = 3600 / fileSeconds;
    for (int i = 0; i < 2 * perHour; ++i) {
        const double start = i * fileSeconds + (i >= perHour ? kGapEnd - kGapStart : 0);
        char name[16];
        std::snprintf(name, sizeof name, "CALLS.%03d", i + 1);
        pieces.push_back({name, start, double(fileSeconds)});
    }
    levelstest::writePieces(directory, kRate, 1, pieces, signal);
}

} // namespace detecttest
