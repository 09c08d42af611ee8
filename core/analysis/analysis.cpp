// Sliding a frame over each recorded piece of the source in blocks of samples, one transform per
// hop.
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
    // The block is no larger than the total, so a short source costs little memory. Both positions
    // start at 0, which makes the first take or skip refill.
    BlockReader(SpectrogramSource& source, uint64_t total)
        : source_(source), remaining_(total), block_(std::min<uint64_t>(total, kReadBlock)) {}

    // A request may cross blocks: for 1000 samples with 300 left, it copies 300, refills and
    // copies 700.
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
    // Reads past n samples.
    bool skip(uint64_t n, std::string* error) {
        // Skipped samples are still read from the source, because the reader only moves forward
        // through it.
        while (n > 0) {
            if (next_ == filled_ && !refill(error)) return false;
            const auto chunk = std::size_t(std::min<uint64_t>(n, filled_ - next_));
            next_ += chunk;
            n -= chunk;
        }
        return true;
    }

  private:
    // Called only when the block is used up, since it overwrites it. The last block may be shorter
    // than the others.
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
    // Samples not yet asked of the source; those waiting in the block are no longer counted.
    uint64_t remaining_;
    std::vector<float> block_;
    std::size_t filled_ = 0, next_ = 0;
};

// Transforms in a piece of `frames` samples, from its first on.
uint64_t pieceTransforms(uint64_t frames, int fft, int hop) {
    // 10 frames with fft 4 and hop 3 give 1 + 6 / 3 = 3 transforms, at 0, 3 and 6. The comparison
    // must come first, because the unsigned subtraction would wrap for a shorter piece.
    return frames < uint64_t(fft) ? 0 : 1 + (frames - fft) / hop;
}

} // namespace

// Relies on the gaps being in order and apart. With 100 frames and gaps 0-10 and 40-50 the pieces
// are 10-40 and 50-100; a gap at the start leaves no empty piece.
std::vector<FrameRange> recordedPieces(const SpectrogramSource& source) {
    std::vector<FrameRange> pieces;
    uint64_t from = 0;
    for (const FrameRange& gap : source.gaps) {
        if (gap.first > from) pieces.push_back({from, gap.first});
        from = gap.end;
    }
    if (source.frameCount > from) pieces.push_back({from, source.frameCount});
    return pieces;
}

// Counts piece by piece, as no transform may span a gap: two pieces of 3 frames hold none of size
// 4.
uint64_t transformCount(const std::vector<FrameRange>& pieces, int fft, int hop) {
    uint64_t count = 0;
    for (const FrameRange& piece : pieces)
        count += pieceTransforms(piece.end - piece.first, fft, hop);
    return count;
}

bool analyse(SpectrogramSource& source, int fft, int hop, ColumnGrid& grid,
             const ProgressCallback& progress, std::string* error) {
    const std::vector<FrameRange> pieces = recordedPieces(source);
    const uint64_t transforms = transformCount(pieces, fft, hop);
    // Limits the reader to what the transforms need. It stays 0 when no piece is long enough, and
    // then nothing is read.
    uint64_t last = 0; // the frame after the last transform
    for (const FrameRange& piece : pieces)
        if (const uint64_t n = pieceTransforms(piece.end - piece.first, fft, hop))
            last = piece.first + (n - 1) * hop + fft;
    BlockReader reader(source, last);
    PowerSpectrum spectrum(fft);
    std::vector<float> frame(fft, 0.0f), power(spectrum.bins());

    // At least 1, because it is a divisor below. 2500 transforms report on every second one.
    const uint64_t reportEvery = std::max<uint64_t>(1, transforms / kProgressSteps);
    uint64_t position = 0, done = 0;
    for (const FrameRange& piece : pieces) {
        const uint64_t count = pieceTransforms(piece.end - piece.first, fft, hop);
        if (count == 0) continue;
        // position is the frame the reader stands at, so the difference covers the unused end of
        // the last piece, the gap and any pieces too short to use.
        if (!reader.skip(piece.first - position, error) || !reader.take(frame.data(), fft, error))
            return false;
        for (uint64_t t = 0; t < count; ++t, ++done) {
            if (t > 0) {
                // Keeps the fft - hop samples that two neighbouring transforms share and reads
                // only hop new ones. This needs a hop no larger than fft.
                std::copy(frame.begin() + hop, frame.end(), frame.begin());
                if (!reader.take(frame.data() + (fft - hop), hop, error)) return false;
            }
            spectrum.compute(frame.data(), power.data());
            // A transform is placed at its middle: one starting at frame 106 with fft 4 is added
            // at 108.
            grid.add(double(piece.first + t * hop) + fft / 2.0, power.data());
            if (progress && done % reportEvery == 0) progress(double(done) / double(transforms));
        }
        position = piece.first + (count - 1) * hop + fft;
    }
    // Reached only after a complete pass; a failed read returns earlier and leaves the grid
    // unfinished.
    grid.finish();
    if (progress) progress(1.0);
    return true;
}

} // namespace haru
