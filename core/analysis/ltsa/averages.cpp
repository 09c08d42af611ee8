// Whole transforms of each average, their Welch density (Hann window, no overlap) taken at its end.
#include "analysis/ltsa/averages.h"

#include <algorithm>

namespace haru {

namespace {

// Samples asked of the reader at a time (whole transforms, at least one).
constexpr std::size_t kReadBlock = 1 << 16;

} // namespace

double frameTime(const ChannelRun& run, uint64_t frame) {
    return run.startTime + double(frame) / run.sampleRate;
}

// Both comparisons are strict, so a span that merely touches the window does not reach it. An
// empty span has readFrom equal to readTo at its member's start, which can lie inside the window,
// hence the test for averages first.
bool spanReaches(const ChannelRun& run, const MemberSpan& span, double from, double to) {
    return span.endAverage > span.firstAverage && frameTime(run, span.readTo) > from &&
           frameTime(run, span.readFrom) < to;
}

// Asks the geometry for the first average at each edge of the member, so neighbouring members
// share an edge and no average is claimed twice. If averages started every 100 frames, a member of
// frames 250 to 449 would get averages 3 and 4.
MemberSpan memberSpan(const LtsaGeometry& g, const ChannelRun& run, std::size_t member) {
    const RunMember& m = run.members[member];
    const uint64_t begin = m.firstFrame, end = m.firstFrame + m.frames;
    MemberSpan span;
    span.member = member;
    span.firstAverage = g.firstAverageFrom(begin);
    const uint64_t candidates = g.firstAverageFrom(end); // averages starting before the end
    span.endAverage = std::max(span.firstAverage, candidates);
    span.readFrom = span.readTo = begin;
    span.dependsTo = end;
    span.lastMember = member;
    // No average starts in this member, so the values set above stand: nothing to read, and
    // dependence on its own frames alone.
    if (candidates <= span.firstAverage) return span;

    const uint64_t nextStart = g.averageStart(candidates);
    span.dependsOnRunEnd = nextStart > run.frames;
    span.dependsTo = std::max(end, std::min(nextStart, run.frames));
    // The last average may be too short to keep. It is dropped only after dependsTo is set,
    // because a longer run could make it worth keeping.
    if (!g.keeps(g.averageLength(candidates - 1, run.frames))) --span.endAverage;
    if (span.endAverage > span.firstAverage) {
        span.readFrom = g.averageStart(span.firstAverage);
        const uint64_t last = span.endAverage - 1;
        span.readTo = g.averageStart(last) + g.averageLength(last, run.frames);
    }
    // Relies on the members being ordered by their first frame.
    while (span.lastMember + 1 < run.members.size() &&
           run.members[span.lastMember + 1].firstFrame < span.dependsTo)
        ++span.lastMember;
    return span;
}

// The sample buffer holds as many whole transforms as fit in kReadBlock: 64 for a size of 1024,
// and one when a transform is larger than the block.
AverageComputer::AverageComputer(const LtsaGeometry& geometry)
    : geometry_(geometry), welch_(geometry.fft, geometry.sampleRate),
      samples_(std::max<std::size_t>(1, kReadBlock / std::size_t(geometry.fft)) *
               std::size_t(geometry.fft)),
      mean_(std::size_t(geometry.bins())), density_(std::size_t(geometry.bins())) {}

bool AverageComputer::compute(const ChannelRun& run, const MemberSpan& span,
                              const AverageSink& sink, Progress* progress, std::string* error) {
    const LtsaGeometry& g = geometry_;
    const auto fft = std::size_t(g.fft);
    const uint64_t batch = samples_.size() / fft;
    for (uint64_t k = span.firstAverage; k < span.endAverage; ++k) {
        const uint64_t start = g.averageStart(k), length = g.averageLength(k, run.frames);
        // Frames beyond the last whole transform are not analysed: 10000 frames at a size of 4096
        // make two transforms. The full length still counts as effort and progress.
        const uint64_t transforms = length / fft;
        for (uint64_t t = 0; t < transforms;) {
            const uint64_t n = std::min(batch, transforms - t);
            if (!run.read(start + t * fft, samples_.data(), std::size_t(n * fft), error))
                return false;
            for (uint64_t i = 0; i < n; ++i)
                welch_.add(samples_.data() + i * fft);
            t += n;
        }
        // The density is narrowed from double into mean_, which the average handed to the sink
        // points at. The next average overwrites it, so a sink must copy what it wants to keep.
        welch_.take(density_.data());
        std::copy(density_.begin(), density_.end(), mean_.begin());
        const LtsaAverage average{frameTime(run, start), float(double(length) / g.sampleRate),
                                  g.sampleRate, g.fft, mean_};
        if (!sink(average, error)) return false;
        if (progress != nullptr) progress->advance(length);
    }
    return true;
}

} // namespace haru
