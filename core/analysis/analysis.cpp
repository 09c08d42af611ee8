// Sliding a frame over the source in blocks of samples, one transform per hop.
#include "analysis/analysis.h"

#include "analysis/power_spectrum.h"

#include <algorithm>
#include <vector>

namespace haru {

namespace {

// Samples asked of the source at a time.
constexpr std::size_t kReadBlock = 1 << 16;
// Progress is reported about this many times in all.
constexpr uint64_t kProgressSteps = 1000;

// Hands out the source's samples in any amounts, reading them in blocks, never past `total`.
class BlockReader {
  public:
    BlockReader(SpectrogramSource& source, uint64_t total)
        : source_(source), remaining_(total), block_(std::min<uint64_t>(total, kReadBlock)) {}

    bool take(float* dst, std::size_t n, std::string* error) {
        while (n > 0) {
            if (next_ == filled_ && !refill(error)) return false;
            const std::size_t chunk = std::min(n, filled_ - next_);
            std::copy_n(block_.begin() + std::ptrdiff_t(next_), chunk, dst);
            next_ += chunk;
            dst += chunk;
            n -= chunk;
        }
        return true;
    }

  private:
    bool refill(std::string* error) {
        filled_ = std::size_t(std::min<uint64_t>(remaining_, block_.size()));
        next_ = 0;
        if (filled_ == 0) {
            *error = "The source ran out of samples.";
            return false;
        }
        if (!source_.read(block_.data(), filled_, error)) return false;
        remaining_ -= filled_;
        return true;
    }

    SpectrogramSource& source_;
    uint64_t remaining_;
    std::vector<float> block_;
    std::size_t filled_ = 0, next_ = 0;
};

} // namespace

uint64_t transformCount(uint64_t frameCount, int fft, int hop) {
    return frameCount < uint64_t(fft) ? 1 : 1 + (frameCount - fft) / hop;
}

bool analyse(SpectrogramSource& source, int fft, int hop, ColumnGrid& grid,
             const ProgressCallback& progress, std::string* error) {
    const uint64_t transforms = transformCount(source.frameCount, fft, hop);
    const uint64_t first = std::min<uint64_t>(source.frameCount, fft);
    BlockReader reader(source, first + (transforms - 1) * hop);
    PowerSpectrum spectrum(fft);
    std::vector<float> frame(fft, 0.0f), power(spectrum.bins());

    if (!reader.take(frame.data(), first, error)) return false;
    const uint64_t reportEvery = std::max<uint64_t>(1, transforms / kProgressSteps);
    for (uint64_t t = 0; t < transforms; ++t) {
        if (t > 0) {
            std::copy(frame.begin() + hop, frame.end(), frame.begin());
            if (!reader.take(frame.data() + (fft - hop), hop, error)) return false;
        }
        spectrum.compute(frame.data(), power.data());
        grid.add(double(t) * hop + fft / 2.0, power.data());
        if (progress && t % reportEvery == 0) progress(double(t) / double(transforms));
    }
    grid.finish();
    if (progress) progress(1.0);
    return true;
}

} // namespace haru
