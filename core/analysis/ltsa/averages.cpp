// Whole transforms of each average, their power summed in double and scaled to a density.
#include "analysis/ltsa/averages.h"

#include "analysis/power_spectrum.h"

#include <algorithm>

namespace haru {

namespace {

// Samples asked of the reader at a time (whole transforms, at least one).
constexpr std::size_t kReadBlock = 1 << 16;

// The periodic Hann window's power spectrum reads 1 at the bin of a full-scale sine; the
// one-sided density of the same frame (FS²/Hz) is that times fft / (3 × rate) for each bin but 0 Hz
// and, for an even fft, half the rate, which are not doubled (the window's sums are fft / 2 and
// 3 fft / 8).
std::vector<double> densityFactors(const LtsaGeometry& g) {
    std::vector<double> factors(std::size_t(g.bins()), g.fft / (3 * g.sampleRate));
    factors.front() /= 2;
    if (g.fft % 2 == 0) factors.back() /= 2;
    return factors;
}

} // namespace

double frameTime(const LtsaRun& run, uint64_t frame) {
    return run.startTime + double(frame) / run.sampleRate;
}

bool spanReaches(const LtsaRun& run, const MemberSpan& span, double from, double to) {
    return span.endAverage > span.firstAverage && frameTime(run, span.readTo) > from &&
           frameTime(run, span.readFrom) < to;
}

MemberSpan memberSpan(const LtsaGeometry& g, const LtsaRun& run, std::size_t member) {
    const LtsaMember& m = run.members[member];
    const uint64_t begin = m.firstFrame, end = m.firstFrame + m.frames;
    MemberSpan span;
    span.member = member;
    span.firstAverage = g.firstAverageFrom(begin);
    const uint64_t candidates = g.firstAverageFrom(end); // averages starting before the end
    span.endAverage = std::max(span.firstAverage, candidates);
    span.readFrom = span.readTo = begin;
    span.dependsTo = end;
    span.lastMember = member;
    if (candidates <= span.firstAverage) return span;

    const uint64_t nextStart = g.averageStart(candidates);
    span.dependsOnRunEnd = nextStart > run.frames;
    span.dependsTo = std::max(end, std::min(nextStart, run.frames));
    if (!g.keeps(g.averageLength(candidates - 1, run.frames))) --span.endAverage;
    if (span.endAverage > span.firstAverage) {
        span.readFrom = g.averageStart(span.firstAverage);
        const uint64_t last = span.endAverage - 1;
        span.readTo = g.averageStart(last) + g.averageLength(last, run.frames);
    }
    while (span.lastMember + 1 < run.members.size() &&
           run.members[span.lastMember + 1].firstFrame < span.dependsTo)
        ++span.lastMember;
    return span;
}

AverageComputer::AverageComputer(const LtsaGeometry& geometry)
    : geometry_(geometry), spectrum_(std::make_unique<PowerSpectrum>(geometry.fft)),
      density_(densityFactors(geometry)),
      samples_(std::max<std::size_t>(1, kReadBlock / std::size_t(geometry.fft)) *
               std::size_t(geometry.fft)),
      power_(std::size_t(geometry.bins())), mean_(std::size_t(geometry.bins())),
      sum_(std::size_t(geometry.bins())) {}

AverageComputer::~AverageComputer() = default;

bool AverageComputer::compute(const LtsaRun& run, const MemberSpan& span, const AverageSink& sink,
                              Progress* progress, std::string* error) {
    const LtsaGeometry& g = geometry_;
    const auto fft = std::size_t(g.fft);
    const uint64_t batch = samples_.size() / fft;
    for (uint64_t k = span.firstAverage; k < span.endAverage; ++k) {
        const uint64_t start = g.averageStart(k), length = g.averageLength(k, run.frames);
        const uint64_t transforms = length / fft;
        std::fill(sum_.begin(), sum_.end(), 0.0);
        for (uint64_t t = 0; t < transforms;) {
            const uint64_t n = std::min(batch, transforms - t);
            if (!run.read(start + t * fft, samples_.data(), std::size_t(n * fft), error))
                return false;
            for (uint64_t i = 0; i < n; ++i) {
                spectrum_->compute(samples_.data() + i * fft, power_.data());
                for (std::size_t b = 0; b < sum_.size(); ++b)
                    sum_[b] += power_[b];
            }
            t += n;
        }
        for (std::size_t b = 0; b < sum_.size(); ++b)
            mean_[b] = float(sum_[b] / double(transforms) * density_[b]);
        const LtsaAverage average{frameTime(run, start), float(double(length) / g.sampleRate),
                                  g.sampleRate, g.fft, mean_};
        if (!sink(average, error)) return false;
        if (progress != nullptr) progress->advance(length);
    }
    return true;
}

} // namespace haru
