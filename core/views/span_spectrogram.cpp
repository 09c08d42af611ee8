// A span read as a spectrogram's samples: pieces of members passed on, pieces of gaps zeroed
// (the analysis never looks at them).
#include "views/span_spectrogram.h"
#include "deployment/span_reader.h"

#include <algorithm>
#include <memory>

namespace haru {

// Presents a planned span as a source of spectrogram samples. spanGaps keeps a running frame count
// and joins gaps that touch: 100 frames of sound, then gaps of 50 and 30, give one range from 100
// to 180. The read callback fills each request piece by piece from one SpanReader.
std::vector<FrameRange> spanGaps(const SpanPlan& plan) {
    std::vector<FrameRange> gaps;
    uint64_t frame = 0;
    for (const SpanSegment& s : plan.segments) {
        if (s.gap) {
            if (!gaps.empty() && gaps.back().end == frame)
                gaps.back().end += s.frames;
            else
                gaps.push_back({frame, frame + s.frames});
        }
        frame += s.frames;
    }
    return gaps;
}

SpectrogramSource spanSpectrogramSource(const Deployment& deployment, const SpanPlan& plan) {
    // Shared with the callback, so it outlives this function, and copies of the callback use the
    // same reader.
    auto reader = std::make_shared<SpanReader>(deployment, plan);
    SpectrogramSource source;
    source.sampleRate = plan.sampleRate;
    source.startTime = plan.startTime;
    source.frameCount = plan.frames;
    source.gaps = spanGaps(plan);
    source.read = [reader](float* dst, std::size_t n, std::string* error) {
        while (n > 0) {
            SpanPiece piece;
            if (!reader->read(static_cast<unsigned long>(n), dst, static_cast<unsigned long>(n),
                              &piece, error))
                return false;
            // An empty piece would leave n unchanged and the loop would never end.
            if (piece.frames == 0) {
                *error = "The span ended before its last frame.";
                return false;
            }
            if (piece.gap) std::fill_n(dst, piece.frames, 0.0f);
            dst += piece.frames;
            n -= piece.frames;
        }
        return true;
    };
    return source;
}

} // namespace haru
