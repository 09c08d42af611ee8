// Planning a span: the runs it touches, the frames of each, and what lies between them.
#include "deployment/span.h"
#include "base/amount_text.h"
#include "recordings/time_text.h"

#include <algorithm>
#include <cmath>

namespace haru {

namespace {

// Fill frames are counted with this much slack, as the runs' times are compared (a microsecond).
constexpr double kSlack = 1e-6;

// The frames of one run that lie in the span.
struct Part {
    size_t run;
    uint64_t first, end;
};

// The member of `run` that holds the run's frame `frame`.
size_t memberAt(const Deployment& d, const Run& run, uint64_t frame) {
    const auto first = d.members().begin() + static_cast<std::ptrdiff_t>(run.firstMember);
    const auto last = first + static_cast<std::ptrdiff_t>(run.memberCount);
    const auto after = std::upper_bound(
        first, last, frame, [](uint64_t f, const Member& m) { return f < m.offsetInRun; });
    return static_cast<size_t>(after - d.members().begin()) - 1;
}

std::string kindText(const Run& run) {
    return formatRateAndChannels(run.sampleRate, run.channels);
}

std::string gapText(double at, double seconds, const std::string& before,
                    const std::string& after) {
    return "A gap of " + formatDuration(seconds) + " from " + formatUtc(at) + ", between " +
           before + " and " + after + ", lies inside the span.";
}

class Planner {
  public:
    Planner(const Deployment& d, const SpanRequest& request) : d_(d), request_(request) {}

    std::optional<SpanPlan> plan(std::string* error, SpanProblem* problem);

  private:
    std::optional<SpanPlan> refuse(SpanProblem problem, const std::string& text) {
        problem_ = problem;
        error_ = text;
        return std::nullopt;
    }
    // Before the samples of `first` in `run`: fill for the time since `covered_`, or the refusal
    // of a gap, or nothing.
    bool bridge(double from, double seconds, size_t before, size_t after, bool leading, size_t r,
                uint64_t first);
    // `frames` fill frames whose first stands at frame `runFrame` of run `run`.
    void addGap(uint64_t frames, size_t after, size_t run, int64_t runFrame) {
        if (frames == 0) return;
        plan_.segments.push_back(
            {true, after, 0, frames, d_.runs()[run].timeOf(runFrame), run, runFrame});
        plan_.frames += frames;
    }
    void addSamples(size_t run, uint64_t first, uint64_t end);
    const std::string& path(size_t member) const { return d_.members()[member].path; }

    const Deployment& d_;
    const SpanRequest& request_;
    SpanPlan plan_;
    SpanProblem problem_ = SpanProblem::Request;
    std::string error_;
    double covered_ = 0;       // the time just after the last frame taken
    size_t lastMember_ = 0;    // the member of the last frame taken
    size_t lastRun_ = 0;       // and its run
    uint64_t lastEnd_ = 0;     // the run's frame after it
    size_t joined_ = 0;        // gaps left out
    double joinedSeconds_ = 0; // and their length
};

void Planner::addSamples(size_t r, uint64_t first, uint64_t end) {
    const std::vector<Member>& members = d_.members();
    const Run& run = d_.runs()[r];
    for (size_t m = memberAt(d_, run, first); first < end; ++m) {
        const Member& member = members[m];
        const uint64_t n = std::min(end, member.offsetInRun + member.facts.frames) - first;
        if (n == 0) continue; // a member without samples
        plan_.segments.push_back({false, m, first - member.offsetInRun, n, run.timeOf(first), r,
                                  static_cast<int64_t>(first)});
        plan_.frames += n;
        lastMember_ = m;
        first += n;
    }
    covered_ = run.timeOf(end);
    lastRun_ = r;
    lastEnd_ = end;
}

// A gap of `seconds` from `from` between members `before` and `after`, followed by the run's
// frame `first` (a leading gap: the span begins inside it) or reached from covered_.
bool Planner::bridge(double from, double seconds, size_t before, size_t after, bool leading,
                     size_t r, uint64_t first) {
    const Run& run = d_.runs()[r];
    const double rate = run.sampleRate;
    const double inSpan = leading ? run.timeOf(first) - request_.from : seconds;
    switch (request_.gaps) {
    case GapPolicy::Fail:
        refuse(SpanProblem::Gap, gapText(from, seconds, path(before), path(after)));
        return false;
    case GapPolicy::Fill: {
        // A gap inside the span is its length in whole samples; where the span begins inside a
        // gap, the fill frames are those whose times would be at or after the span's start.
        const auto frames = static_cast<uint64_t>(leading ? std::floor((inSpan + kSlack) * rate)
                                                          : std::llround(inSpan * rate));
        addGap(frames, after, r, static_cast<int64_t>(first) - static_cast<int64_t>(frames));
        return true;
    }
    case GapPolicy::Join:
        ++joined_;
        joinedSeconds_ += inSpan;
        return true;
    }
    return true;
}

std::optional<SpanPlan> Planner::plan(std::string* error, SpanProblem* problem) {
    std::optional<SpanPlan> result = [&]() -> std::optional<SpanPlan> {
        const std::string extent = d_.empty()
                                       ? std::string("there are no recordings")
                                       : "the deployment runs from " + formatUtc(d_.startTime()) +
                                             " to " + formatUtc(d_.endTime());
        const double from = request_.from, to = request_.to;
        if (!(from < to))
            return refuse(SpanProblem::Request, "The span's start, " + formatUtc(from) +
                                                    ", is not before its end, " + formatUtc(to) +
                                                    "; " + extent + ".");
        const std::vector<Run>& runs = d_.runs();
        std::vector<Part> parts;
        for (size_t r = 0; r < runs.size() && runs[r].startTime < to; ++r) {
            const uint64_t first = runs[r].firstFrameAtOrAfter(from);
            const uint64_t end = runs[r].firstFrameAtOrAfter(to);
            if (first < end) parts.push_back({r, first, end});
        }
        if (parts.empty())
            return refuse(SpanProblem::Outside, "No recorded sample lies in the span from " +
                                                    formatUtc(from) + " to " + formatUtc(to) +
                                                    "; " + extent + ".");

        const Run& base = runs[parts.front().run];
        for (const Part& p : parts) {
            const Run& run = runs[p.run];
            if (run.sampleRate != base.sampleRate || run.channels != base.channels) {
                const double at = run.timeOf(p.first);
                return refuse(SpanProblem::Formats,
                              "The span holds recordings of different kinds: " + kindText(base) +
                                  ", then " + kindText(run) + " from " +
                                  path(memberAt(d_, run, p.first)) + " at " + formatUtc(at) +
                                  "; take the parts before and after that time on their own.");
            }
        }
        plan_.sampleRate = base.sampleRate;
        plan_.memberChannels = base.channels;
        plan_.channels = request_.channels;
        if (plan_.channels.empty())
            for (unsigned c = 0; c < base.channels; ++c)
                plan_.channels.push_back(c);
        for (unsigned c : plan_.channels)
            if (c >= base.channels)
                return refuse(SpanProblem::Request, "There is no channel " + std::to_string(c + 1) +
                                                        ": the recordings have " +
                                                        std::to_string(base.channels) + ".");

        const double rate = base.sampleRate;
        for (size_t k = 0; k < parts.size(); ++k) {
            const Run& run = runs[parts[k].run];
            uint64_t first = parts[k].first;
            const uint64_t end = parts[k].end;
            const double start = run.timeOf(first);
            if (k == 0 && !continuesInTime(start - from, rate) && start > from) {
                if (parts[k].run == 0) {
                    plan_.notes.push_back({"", "The span begins before the deployment's first "
                                               "sample, at " +
                                                   formatUtc(start) + "."});
                } else {
                    // The runs before this one end before the span begins: it begins in a gap.
                    double gapStart = 0;
                    for (size_t r = 0; r < parts[k].run; ++r)
                        gapStart = std::max(gapStart, runs[r].endTime());
                    if (!bridge(gapStart, start - gapStart, run.firstMember - 1,
                                memberAt(d_, run, first), true, parts[k].run, first))
                        return std::nullopt;
                }
            } else if (k > 0) {
                if (start < covered_ && !continuesInTime(start - covered_, rate)) {
                    // An overlap: the earlier member's samples are kept.
                    const uint64_t kept = std::max(first, run.firstFrameAtOrAfter(covered_));
                    plan_.notes.push_back(
                        {path(memberAt(d_, run, first)),
                         "Overlaps " + path(lastMember_) + " by " +
                             formatDuration(covered_ - start) + "; " +
                             std::to_string(kept - first) +
                             " of its samples are left out and those of the earlier file kept."});
                    first = kept;
                    if (first >= end) continue;
                }
                const double gap = run.timeOf(first) - covered_;
                if (!continuesInTime(gap, rate) &&
                    !bridge(covered_, gap, lastMember_, memberAt(d_, run, first), false,
                            parts[k].run, first))
                    return std::nullopt;
            }
            addSamples(parts[k].run, first, end);
        }

        // The span may end inside a gap, or after the deployment.
        const size_t after = parts.back().run + 1;
        const double trailing = to - covered_;
        if (trailing > 0 && !continuesInTime(trailing, rate)) {
            if (after < runs.size()) {
                const Run& next = runs[after];
                const double gap = next.startTime - covered_;
                switch (request_.gaps) {
                case GapPolicy::Fail:
                    return refuse(SpanProblem::Gap, gapText(covered_, gap, path(lastMember_),
                                                            path(next.firstMember)));
                case GapPolicy::Fill: {
                    const auto whole = static_cast<uint64_t>(std::llround(gap * rate));
                    const auto frames =
                        static_cast<uint64_t>(std::ceil((trailing - kSlack) * rate));
                    addGap(std::min(whole, frames), next.firstMember, lastRun_,
                           static_cast<int64_t>(lastEnd_));
                    break;
                }
                case GapPolicy::Join:
                    ++joined_;
                    joinedSeconds_ += trailing;
                    break;
                }
            } else {
                plan_.notes.push_back(
                    {"", "The span ends after the deployment's last sample, which ends at " +
                             formatUtc(covered_) + "."});
            }
        }
        if (joined_ > 0)
            plan_.notes.push_back(
                {"", std::to_string(joined_) + (joined_ == 1 ? " gap" : " gaps") + " (" +
                         formatDuration(joinedSeconds_) + (joined_ == 1 ? ") is" : " in all) are") +
                         " left out: the samples last " +
                         formatDuration(static_cast<double>(plan_.frames) / rate) +
                         ", less than the span."});
        plan_.startTime = plan_.segments.front().startTime;
        return std::move(plan_);
    }();
    if (!result) {
        *error = error_;
        if (problem) *problem = problem_;
    }
    return result;
}

} // namespace

std::optional<SpanPlan> planSpan(const Deployment& deployment, const SpanRequest& request,
                                 std::string* error, SpanProblem* problem) {
    return Planner(deployment, request).plan(error, problem);
}

} // namespace haru
