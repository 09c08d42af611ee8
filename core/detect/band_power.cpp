// Samples read in blocks of many frames, each frame windowed and transformed on the process's
// shared plan, its band's bins summed in double precision.
#include "detect/band_power.h"

#include "analysis/power_spectrum.h"

#include <algorithm>
#include <cstring>

namespace haru {

namespace {

// Samples read at once, about.
constexpr uint64_t kBlockSamples = 1 << 16;

} // namespace

bool computeBandFrames(const ChannelRun& run, const DetectGrid& grid, uint64_t first, uint64_t end,
                       BandFrames* frames, std::string* error) {
    frames->first = first;
    const size_t count = end > first ? size_t(end - first) : 0;
    frames->power.assign(count, 0);
    frames->peakPower.assign(count, 0);
    frames->peakBin.assign(count, 0);
    if (count == 0) return true;

    const auto fft = uint64_t(grid.fft), hop = uint64_t(grid.hop);
    const uint64_t batch = std::max<uint64_t>(1, kBlockSamples / hop); // frames a block
    PowerSpectrum spectrum(grid.fft);
    std::vector<float> bins(size_t(spectrum.bins()));
    std::vector<float> samples(size_t((batch - 1) * hop + fft));
    uint64_t held = 0;     // samples in the buffer
    uint64_t heldFrom = 0; // the run's sample at its start
    for (uint64_t k = first; k < end; k += batch) {
        const uint64_t n = std::min(batch, end - k);
        const uint64_t from = k * hop, upto = (k + n - 1) * hop + fft;
        // Keep what the last block shares with this one, read the rest.
        uint64_t kept = 0;
        if (held > 0 && from >= heldFrom && from < heldFrom + held) {
            kept = heldFrom + held - from;
            std::memmove(samples.data(), samples.data() + (from - heldFrom), kept * sizeof(float));
        }
        if (!run.read(from + kept, samples.data() + kept, size_t(upto - from - kept), error))
            return false;
        held = upto - from;
        heldFrom = from;
        for (uint64_t j = 0; j < n; ++j) {
            spectrum.compute(samples.data() + j * hop, bins.data());
            double sum = 0;
            int peak = grid.firstBin;
            for (int b = grid.firstBin; b <= grid.lastBin; ++b) {
                sum += bins[size_t(b)];
                if (bins[size_t(b)] > bins[size_t(peak)]) peak = b;
            }
            const size_t i = size_t(k - first + j);
            frames->power[i] = sum;
            frames->peakPower[i] = bins[size_t(peak)];
            frames->peakBin[i] = peak;
        }
    }
    return true;
}

} // namespace haru
